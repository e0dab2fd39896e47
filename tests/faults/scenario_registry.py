"""Scenarios register here under their group; a scenario returns the faults it found."""

SCENARIOS = []


class Skip(Exception):
    """The machine cannot set this fault up; the reason is the message."""


def scenario(group):
    def register(function):
        SCENARIOS.append((group, function))
        return function
    return register
