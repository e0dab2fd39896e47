#pragma once

// How a stage of the working path ended: a stage that could not do its
// work says so, and the run's exit code tells it too.
enum class StageResult {
    done,        // everything the stage had to do was done
    incomplete,  // the run goes on, but a check or a fix could not be made
    stopped,     // nothing after this stage can be trusted: the run ends here
};
