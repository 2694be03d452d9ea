// The primes below 256 that SegSieve sieves from code instead of from rows: 11 ... 251 (the
// 4620-class build starts at 13, entry 1), with the reciprocal ceil(2^32/q) for remainders by
// multiplication and 8192 mod q, the shift of a prime's pattern from one of a thread's words
// to the next (its words are 256 words = 8192 bits apart). Entry i belongs to prime index
// 4 + i of the prime table; its bit to clear for the pass is pinfo word i.
// Included by the SegSieve unit only (and by the test that checks these values).
#pragma once

#include "gpu/device.h"

#define GPU_SIEVE_SMALL_TABLE 50

static __constant__ unsigned int gpu_sieve_small_prime[GPU_SIEVE_SMALL_TABLE] = {
    11u,  13u,  17u,  19u,  23u,  29u,  31u,  37u,  41u,  43u,  47u,  53u,  59u,
    61u,  67u,  71u,  73u,  79u,  83u,  89u,  97u,  101u, 103u, 107u, 109u, 113u,
    127u, 131u, 137u, 139u, 149u, 151u, 157u, 163u, 167u, 173u, 179u, 181u, 191u,
    193u, 197u, 199u, 211u, 223u, 227u, 229u, 233u, 239u, 241u, 251u,
};

static __constant__ unsigned int gpu_sieve_small_recip[GPU_SIEVE_SMALL_TABLE] = {
    390451573u, 330382100u, 252645136u, 226050911u, 186737709u, 148102321u, 138547333u, 116080198u,
    104755300u, 99882961u,  91382283u,  81037119u,  72796056u,  70409300u,  64103990u,  60492498u,
    58835169u,  54366675u,  51746594u,  48258060u,  44278014u,  42524429u,  41698712u,  40139882u,
    39403370u,  38008561u,  33818641u,  32786010u,  31350127u,  30899046u,  28825284u,  28443493u,
    27356480u,  26349493u,  25718368u,  24826401u,  23994231u,  23729102u,  22486740u,  22253717u,
    21801865u,  21582751u,  20355296u,  19259944u,  18920561u,  18755316u,  18433337u,  17970575u,
    17821442u,  17111424u,
};

static __constant__ unsigned int gpu_sieve_small_step[GPU_SIEVE_SMALL_TABLE] = {
    8u,  2u,  15u,  3u,  4u,   14u, 8u,   15u, 33u,  22u,  14u, 30u,  50u,  18u,  18u,  27u,  16u,
    55u, 58u, 4u,   44u, 11u,  55u, 60u,  17u, 56u,  64u,  70u, 109u, 130u, 146u, 38u,  28u,  42u,
    9u,  61u, 137u, 47u, 170u, 86u, 115u, 33u, 174u, 164u, 20u, 177u, 37u,  66u,  239u, 160u,
};
