// How many candidates of a sieved slice are expected to survive, and from that the dynamic
// shared memory of every "_gs" kernel block: four bytes per expected survivor of the block's
// gpu_sieve_process_size bits. Fewer sieving primes leave more survivors.
#pragma once

// Expected survivors in percent of the sieve bits, by the adjusted GPUSievePrimes.
int gpu_sieve_survivor_percent(int gpu_sieve_primes);

// floor(process_size * survivor_percent * 4 / 100) bytes.
unsigned long long gpu_sieve_dynamic_shared_bytes(int gpu_sieve_process_size, int gpu_sieve_primes);
