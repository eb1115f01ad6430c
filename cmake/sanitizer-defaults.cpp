// Linked into every program of the sanitizer build (AGENCY_SANITIZE): the sanitizers' settings, so
// a test run by hand reports as it does under ctest. ASAN_OPTIONS and UBSAN_OPTIONS still override
// them.

extern "C" {

// No leak check at exit: Qt's own libraries (the chart scenes, the font engines behind the report
// font metrics, which report.cpp keeps for the life of the process on purpose) leave blocks that
// are still in use when the process ends. ASAN_OPTIONS=detect_leaks=1 turns it on.
const char *__asan_default_options()
{
    return "detect_leaks=0:detect_stack_use_after_return=1:strict_init_order=1";
}

const char *__ubsan_default_options()
{
    return "print_stacktrace=1";
}
}
