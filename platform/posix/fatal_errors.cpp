/*
 * EFAULT and E2BIG end the process with 255; other error numbers simply return.
 */
#include "platform/posix/fatal_errors.hpp"

#include <errno.h>

#include "platform/system.hpp"

namespace platform {

void end_process_on_fatal_error(int error_number) {
    if (error_number == EFAULT || error_number == E2BIG) end_process(255);
}

}  // namespace platform
