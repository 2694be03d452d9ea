// The table of configuration keys, in reading order. Bounds that the rest of the program
// relies on (the stream and buffer slots of the run-state record, the CPU sieve's prime
// tables) come from params.h.
#include "config/config_keys.h"

#include <cstdio>

namespace {

constexpr char DEFAULT_PROGRESS_HEADER[] =
    "Date   Time     Pct    ETA | Exponent    Bits | GHz-d/day    Sieve     Wait";
constexpr char DEFAULT_PROGRESS_FORMAT[] = "%d %T  %p %e | %M %l-%u |   %g  %s  %W%%";

// GPUSieveProcessSize is a multiple of 8 Ki bits; another value has its four lowest bits
// cleared (two's complement: a negative value moves away from 0), and 0 becomes 8.
int round_process_size(int value) {
  if (value % 8 == 0) return value;
  std::printf("WARNING: GPUSieveProcessSize must be a multiple of 8\n");
  value &= ~15;
  if (value == 0) value = 8;
  std::printf("         --> changed GPUSieveProcessSize to %d\n", value);
  return value;
}

constexpr config_key KEYS[] = {
    // The CPU sieve's depth, its run-time tuning and the tuning's range. The floor may not
    // exceed the final depth and must leave room above it, hence 199999; the ceiling may not
    // be below the depth and lies above the smallest floor.
    {.name = "SievePrimes",
     .field = &mystuff_t::sieve_primes,
     .default_value = 25000,
     .min_value = SIEVE_PRIMES_MIN,
     .max_value = SIEVE_PRIMES_MAX},
    {.name = "SievePrimesAdjust",
     .field = &mystuff_t::sieve_primes_adjust,
     .default_value = 1,
     .max_value = 1,
     .bad = out_of_bounds::must_be},
    {.name = "SievePrimesMin",
     .field = &mystuff_t::sieve_primes_min,
     .default_value = SIEVE_PRIMES_MIN,
     .min_value = SIEVE_PRIMES_MIN,
     .max_value = SIEVE_PRIMES_MAX - 1,
     .bad = out_of_bounds::refuse,
     .default_phrase = "using min value (%d)",
     .fits = [](const mystuff_t &m, int v) { return v <= m.sieve_primes; }},
    {.name = "SievePrimesMax",
     .field = &mystuff_t::sieve_primes_max,
     .default_value = SIEVE_PRIMES_MAX,
     .min_value = SIEVE_PRIMES_MIN + 1,
     .max_value = SIEVE_PRIMES_MAX,
     .bad = out_of_bounds::refuse,
     .default_phrase = "using max value (%d)",
     .fits = [](const mystuff_t &m, int v) { return v >= m.sieve_primes; }},
    // Host threads of the CPU sieve; 0 chooses from the device (one for a discrete GPU).
    {.name = "SieveThreads",
     .field = &mystuff_t::sieve_threads_setting,
     .default_value = 0,
     .min_value = 0,
     .max_value = 64},

    // Streams, host buffers and the grid.
    {.name = "NumStreams",
     .field = &mystuff_t::num_streams,
     .default_value = 3,
     .min_value = 1,
     .max_value = NUM_STREAMS_MAX},
    {.name = "CPUStreams",
     .field = &mystuff_t::cpu_streams,
     .default_value = 3,
     .min_value = 1,
     .max_value = CPU_STREAMS_MAX},
    {.name = "GridSize",
     .field = &mystuff_t::threads_per_grid_limit,
     .default_value = 3,
     .max_value = 3,
     .to_field = [](int v) { return 131072 << v; }},

    // The GPU sieve; its three sizes are read only when it is on.
    {.name = "SieveOnGPU",
     .field = &mystuff_t::sieve_on_gpu,
     .default_value = 1,
     .max_value = 1,
     .bad = out_of_bounds::refuse,
     .default_phrase = "enabled by default",
     .label = "GPU Sieving",
     .screen = nullptr,
     .names = {nullptr, "enabled"},
     .max_verbosity = 1},
    {.name = "GPUSievePrimes",
     .field = &mystuff_t::gpu_sieve_primes,
     .default_value = 82486,
     .max_value = 1075000,
     .needs = &mystuff_t::sieve_on_gpu},
    {.name = "GPUSieveSize", // Mi bits
     .field = &mystuff_t::gpu_sieve_size,
     .default_value = 64,
     .min_value = 4,
     .max_value = 2047,
     .to_field = [](int v) { return v << 20; },
     .needs = &mystuff_t::sieve_on_gpu,
     .screen = "%dMi bits"},
    {.name = "GPUSieveProcessSize", // Ki bits, a divisor of the sieve size
     .field = &mystuff_t::gpu_sieve_process_size,
     .default_value = 16,
     .min_value = 8,
     .max_value = 32,
     .prepare = round_process_size,
     .fits = [](const mystuff_t &m, int v) { return m.gpu_sieve_size % (v * 1024) == 0; },
     .misfit = "WARNING: GPUSieveSize must be a multiple of GPUSieveProcessSize, using default "
               "value (%d)!\n",
     .to_field = [](int v) { return v * 1024; },
     .needs = &mystuff_t::sieve_on_gpu,
     .screen = "%dKi bits"},

    // Checkpoints, work additions, stages and stopping.
    {.name = "Checkpoints",
     .field = &mystuff_t::checkpoints,
     .default_value = 1,
     .max_value = 1,
     .bad = out_of_bounds::must_be,
     .default_phrase = "enabled by default",
     .names = {"disabled", "enabled"}},
    {.name = "CheckpointDelay",
     .field = &mystuff_t::checkpoint_delay,
     .default_value = 30,
     .max_value = 900,
     .bad = out_of_bounds::clamp_seconds,
     .default_phrase = "set to %ds by default",
     .screen = "%ds"},
    {.name = "WorkFileAddDelay",
     .field = &mystuff_t::add_file_delay,
     .default_value = 600,
     .min_value = 30,
     .max_value = 3600,
     .bad = out_of_bounds::clamp_seconds,
     .default_phrase = "set to %ds by default",
     .zero_is_off = true,
     .screen = "%ds",
     .names = {"disabled"}},
    {.name = "Stages",
     .field = &mystuff_t::stages,
     .default_value = 1,
     .max_value = 1,
     .bad = out_of_bounds::must_be,
     .default_phrase = "enabled by default",
     .names = {"disabled", "enabled"}},
    {.name = "StopAfterFactor",
     .field = &mystuff_t::stop_after_factor,
     .default_value = 1,
     .max_value = 2,
     .bad = out_of_bounds::must_be,
     .default_phrase = "set to %d by default",
     .names = {"disabled", "bitlevel", "class"}},

    // The screen and the results file.
    {.name = "PrintMode",
     .field = &mystuff_t::print_mode,
     .default_value = 0,
     .max_value = 1,
     .bad = out_of_bounds::must_be,
     .default_phrase = "set to %d by default",
     .names = {"full", "compact"}},
    {.name = "V5UserID",
     .text = [](mystuff_t &m) -> char * { return m.v5_user_id; },
     .max_length = 50,
     .screen = "%s",
     .names = {"(none)"}},
    {.name = "ComputerID",
     .text = [](mystuff_t &m) -> char * { return m.computer_id; },
     .max_length = 50,
     .screen = "%s",
     .names = {"(none)"}},
    {.name = "ProgressHeader",
     .text = [](mystuff_t &m) -> char * { return m.progress_header; },
     .max_length = 250,
     .text_default = DEFAULT_PROGRESS_HEADER,
     .screen = "\"%s\"",
     .min_verbosity = 2},
    {.name = "ProgressFormat",
     .text = [](mystuff_t &m) -> char * { return m.progress_format; },
     .max_length = 250,
     .text_default = DEFAULT_PROGRESS_FORMAT,
     .screen = "\"%s\"",
     .min_verbosity = 2},
    {.name = "AllowSleep",
     .field = &mystuff_t::allow_sleep,
     .default_value = 0,
     .max_value = 1,
     .bad = out_of_bounds::must_be,
     .default_phrase = "set to %d by default",
     .names = {"no", "yes"}},
    {.name = "TimeStampInResults",
     .field = &mystuff_t::timestamp_in_results,
     .default_value = 0,
     .max_value = 1,
     .bad = out_of_bounds::must_be,
     .default_phrase = "set to %d by default",
     .names = {"no", "yes"}},
    // Every range result also as one JSON line in results.json.txt, for the assignment clients.
    {.name = "JSONResults",
     .field = &mystuff_t::json_results,
     .default_value = 1,
     .max_value = 1,
     .bad = out_of_bounds::must_be,
     .default_phrase = "enabled by default",
     .names = {"disabled", "enabled"}},
};

// What the reader relies on in every row: an integer key or a text key, never both; a
// default within the bounds; a misfit text for a clamping key with a further condition; a
// text key's screen format.
constexpr bool sound(const config_key &k) {
  if ((k.field == nullptr) == (k.text == nullptr)) return false;
  if (k.text) return k.max_length > 1 && k.screen != nullptr;
  const bool clamps = k.bad == out_of_bounds::clamp || k.bad == out_of_bounds::clamp_seconds;
  return k.min_value <= k.default_value && k.default_value <= k.max_value &&
         (!k.fits || !clamps || k.misfit) && k.default_phrase != nullptr;
}

constexpr bool all_sound() {
  for (const config_key &k : KEYS) {
    if (!sound(k)) return false;
  }
  return true;
}
static_assert(all_sound(), "a configuration key's row is inconsistent");

} // namespace

std::span<const config_key> config_keys() {
  return KEYS;
}
