# Runs a test program as the first process of a new PID namespace (with its
# own /proc), where no process has a session leader it can see: every
# process reads session 0 there, as a service started without a terminal
# does. Needs root for the namespace; says "skipped:" without it.
#   cmake -DPROGRAM=<test binary> -DFILTER=<gtest filter> -P in_new_pid_namespace.cmake
find_program(UNSHARE unshare)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT UNSHARE OR NOT uid STREQUAL "0")
  message("skipped: a new PID namespace needs root and unshare")
  return()
endif()
execute_process(COMMAND ${UNSHARE} --pid --fork --mount-proc ${PROGRAM} --gtest_filter=${FILTER}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_filter=${FILTER} in a new PID namespace: ${rc}")
endif()
