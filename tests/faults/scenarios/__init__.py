"""Every scenario module; importing this package registers them all."""
from . import block_files, extraction, huge_module, full_disk, interrupts, module_file, run_log, two_runs  # noqa: F401
