// The time report at the end of a range: the time the range took or, after a restart from
// a checkpoint, the time since the restart and an estimate for the whole range.
#pragma once

// The duration text for v milliseconds, ending in "\n": seconds with milliseconds, preceded
// by minutes, hours and days as far as the estimate e reaches a whole one of them (e >= 1
// minute, 1 hour, 1 day), so that two durations printed with the same estimate line up.
// `out` holds at least 96 bytes.
void format_duration(char *out, unsigned long long v, unsigned long long e);

// Prints "tf(): total time spent: ..." for t_ms milliseconds or, when the run resumed after
// classes_before_restart active classes, the time since the restart and the estimate
// t_ms * ACTIVE_CLASSES / (ACTIVE_CLASSES - classes_before_restart) (the time itself when
// no active class was left); then an empty line.
void print_time_spent(unsigned long long t_ms, int classes_before_restart);
