#pragma once

namespace platform {

// A file or process call that reports damaged memory or a bad environment
// ends the process at once with exit code 255. Windows names these errors
// 7, 9 and 10; here they are EFAULT (a bad address handed to the kernel)
// and E2BIG (an argument list or environment too large to start a program).
void end_process_on_fatal_error(int error_number);

}  // namespace platform
