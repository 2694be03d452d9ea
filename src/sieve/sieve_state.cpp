// Definitions of the CPU sieve's process-wide state (see sieve_state.h).
#include "sieve/sieve_state.h"

namespace cpu_sieve {

int32_t prime_table[PRIME_TABLE_SIZE];
int32_t sieve_list[SIEVE_PRIMES_MAX];
int32_t k_init[SIEVE_PRIMES_MAX];
uint32_t *sieve_block = nullptr;
uint32_t *sieve_block_store = nullptr;
uint32_t *sieve_pattern = nullptr;
int32_t sieve_position = SIEVE_SIZE;
bool class_started_early = false;
uint32_t bit_set_mask[32];
uint32_t bit_clear_mask[32];
int32_t bit_position_table[256][9];

} // namespace cpu_sieve
