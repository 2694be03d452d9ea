# The tables of scripts/kernel-cost.sh from its collected data (with scripts/occupancy.awk):
#   regs  <arch> <entry> <registers> <static smem> <ok|SPILL>
#   cost  <arch> <entry> total ... [step ... setup ... finish ... loop ... regions n]
#   plain <arch> <entry> total ...
# Variables: archs ("75;86;89;120"), count_arch (the architecture whose PTX is counted).

BEGIN {
  n_arch = split(archs, arch, ";")
  # Kernel entries in the order of their ids, with their factor limits.
  n_k = split("kavrin_71 kavrin_75 kavrin_95 kavrin_barrett76 kavrin_barrett77 " \
              "kavrin_barrett79 kavrin_barrett87 kavrin_barrett88 kavrin_barrett92 " \
              "kavrin_75_gs kavrin_95_gs kavrin_barrett76_gs kavrin_barrett77_gs " \
              "kavrin_barrett79_gs kavrin_barrett87_gs kavrin_barrett88_gs " \
              "kavrin_barrett92_gs", kern, " ")
  # Default GPU-sieve settings: GPUSieveProcessSize 16 (16384 bits per block) and
  # GPUSievePrimes 82486, whose survivor estimate is 22 %: the class run gives every "_gs"
  # block floor(16384 * 22 * 4 / 100) bytes of dynamic shared memory.
  gs_dynamic = int(16384 * 22 * 4 / 100)
  gs_primes = 82486
  classes = 4620; active = 960
}

$1 == "regs" { regs[$2, $3] = $4; smem[$2, $3] = $5; status[$2, $3] = $6; next }
$1 == "plain" { plain_total[$2, $3] = $5 - $6; next }
$1 == "cost" {
  a = $2; e = $3
  cost_total[a, e] = $5 - $6
  for (i = 4; i <= NF; i++) {
    if ($i == "step" || $i == "setup" || $i == "finish" || $i == "loop") {
      # all, mov, mad, 64-bit; kept without mov.
      c[a, e, $i, "ops"] = $(i + 1) - $(i + 2)
      c[a, e, $i, "mov"] = $(i + 2)
      c[a, e, $i, "mad"] = $(i + 3)
      c[a, e, $i, "w64"] = $(i + 4)
      marked[a, e] = 1
    }
  }
  next
}

function limit_of(e,    s) {
  s = e; sub(/^kavrin_(barrett)?/, "", s); sub(/_gs$/, "", s)
  return s + 0
}

# The selection rules of the factoring driver: whether kernel e may run bit_min .. bit_max.
function fits(e, b, B,    L) {
  L = limit_of(e)
  if (e ~ /barrett(87|88|92)/) return b >= 65 && B <= L && B - b == 1
  if (e ~ /barrett/) return b >= 64 && B <= L
  return B <= L
}

# The GPU-sieve kernel the driver picks (compute capability other than 1.x).
function choose_gs(b, B,    order, n, i) {
  n = split("76 87 88 77 79 92", order, " ")
  for (i = 1; i <= n; i++) if (fits("kavrin_barrett" order[i] "_gs", b, B)) return "kavrin_barrett" order[i] "_gs"
  if (fits("kavrin_75_gs", b, B)) return "kavrin_75_gs"
  return "kavrin_95_gs"
}

# Squaring steps of a candidate: the exponent bits left after the start power 2^e0, e0 the
# smallest prefix of the exponent's binary digits that is at least max(20, bit_min).
function steps_of(p, b,    n, e0) {
  n = 0
  while (2 ^ (n + 1) <= p) n++
  e0 = 1
  while (e0 < 20 || e0 < b) { n--; e0 = 2 * e0 + int(p / 2 ^ n) % 2 }
  return n
}

function per_cand(e, p, b,    n) {
  n = steps_of(p, b)
  return c[count_arch, e, "setup", "ops"] + n * c[count_arch, e, "step", "ops"] + \
         c[count_arch, e, "finish", "ops"]
}
function per_cand_kind(e, p, b, kind,    n) {
  n = steps_of(p, b)
  return c[count_arch, e, "setup", kind] + n * c[count_arch, e, "step", kind] + \
         c[count_arch, e, "finish", kind]
}

# GHz-days of a bit range (the program's work estimate).
function credit(p, b, B,    s, l, cb) {
  s = 0
  for (l = b + 1; l <= B; l++) {
    cb = l <= 62 ? 0.01116 : (l <= 64 ? 0.017832 : 0.016968)
    s += 2 ^ (l - 48) * cb
  }
  return 1680 / p * s
}

# Share of the candidates of the active classes that survive the GPU sieve: the product of
# 1 - 1/q over its sieving primes, 13 up to the gs_primes-th prime.
function sieve_survivors(    N, i, j, comp, n, s) {
  N = 1100000
  for (i = 3; i * i <= N; i += 2) if (!(i in comp)) for (j = i * i; j <= N; j += 2 * i) comp[j] = 1
  n = 1; s = 1
  for (i = 3; i <= N && n < gs_primes; i += 2) {
    if (i in comp) continue
    n++
    if (i >= 13) s *= 1 - 1 / i
  }
  return s
}

function tested(p, b, B) {
  return (2 ^ B - 2 ^ b) / (2 * p) * active / classes * survivors
}

function is_prime(n,    d) {
  if (n % 2 == 0) return n == 2
  for (d = 3; d * d <= n; d += 2) if (n % d == 0) return 0
  return 1
}

function pad(s, w) { return sprintf("%-" w "s", s) }

END {
  survivors = sieve_survivors()
  printf "kavrin kernel cost report (4620 classes; registers from ptxas, counts from the PTX of sm_%s)\n\n", count_arch

  print "Registers and resident blocks of 256 threads per multiprocessor (\"_gs\" kernels with the default"
  printf "GPU-sieve settings: %d bytes of dynamic shared memory a block, plus their static area)\n", gs_dynamic
  line = pad("kernel", 22)
  for (i = 1; i <= n_arch; i++) line = line pad("sm_" arch[i], 18)
  print line
  bad = 0
  for (k = 1; k <= n_k; k++) {
    e = kern[k]; line = pad(e, 22)
    for (i = 1; i <= n_arch; i++) {
      a = arch[i]
      if (!((a, e) in regs)) { line = line pad("-", 18); continue }
      dyn = e ~ /_gs$/ ? gs_dynamic : 0
      blk = occ_blocks(a, regs[a, e], smem[a, e] + dyn, 256)
      cell = sprintf("%3d r %2d b %3d%%", regs[a, e], blk, occ_percent(a, blk, 256))
      if (status[a, e] != "ok") { cell = cell " SPILL"; bad = 1 }
      line = line pad(cell, 18)
    }
    print line
  }
  print "  r: registers per thread; b: resident blocks; %: resident threads of the maximum."
  if (bad) print "  SPILL: stack frame, spills or local memory."

  na = steps_of(66362159, 70); nb = steps_of(3321928703, 90)
  printf "\nPTX instructions (static count, mov not counted) per squaring step, per candidate set-up and\n"
  printf "finish, and per candidate at M66362159 2^70-2^71 (%d steps) and M3321928703 2^90-2^91 (%d steps)\n", na, nb
  printf "%-22s %5s %4s %4s %4s %7s %4s %7s %5s %11s %11s\n", "kernel", "step", "mad", "w64", "mov",
         "set-up", "mad", "finish", "loop", "M66362159", "M3321928703"
  for (k = 1; k <= n_k; k++) {
    e = kern[k]; a = count_arch
    if (!marked[a, e]) { printf "%-22s (no cost markers)\n", e; continue }
    ca = fits(e, 70, 71) ? sprintf("%.0f", per_cand(e, 66362159, 70)) : "-"
    cb = fits(e, 90, 91) ? sprintf("%.0f", per_cand(e, 3321928703, 90)) : "-"
    printf "%-22s %5d %4d %4d %4d %7d %4d %7d %5d %11s %11s\n", e, c[a, e, "step", "ops"],
           c[a, e, "step", "mad"], c[a, e, "step", "w64"], c[a, e, "step", "mov"],
           c[a, e, "setup", "ops"], c[a, e, "setup", "mad"], c[a, e, "finish", "ops"],
           c[a, e, "loop", "ops"], ca, cb
  }
  print "  step: one marked squaring step with its reduction and doubling; mad: 32-bit multiplies and"
  print "  multiply-adds in it; w64: 64-bit operations (two or more machine instructions each); set-up:"
  print "  from the candidate's offset to its first step (k, f, the reciprocal, the start power); finish:"
  print "  after the last step (final correction, test, factor report); loop: loop control between"
  print "  marked steps (not in the per-candidate figure). Per candidate = set-up + steps * step + finish;"
  print "  the sieve and the collection of survivors are not included."
  drift = ""
  for (k = 1; k <= n_k; k++) {
    e = kern[k]
    if ((count_arch, e) in plain_total && plain_total[count_arch, e] != cost_total[count_arch, e])
      drift = drift sprintf(" %s (%d as built, %d with markers)", e, plain_total[count_arch, e], cost_total[count_arch, e])
  }
  if (drift != "") print "  Note: the markers change the PTX of:" drift
  else print "  The markers leave every kernel's instruction count as built."

  # The estimate.
  card[1] = "RTX 2080"; cc[1] = "7.5"; sms[1] = 46;  ghz[1] = 1.71
  card[2] = "RTX 4090"; cc[2] = "8.9"; sms[2] = 128; ghz[2] = 2.52
  p86 = 86000000; while (!is_prime(p86)) p86++
  asg_n = 4
  ap[1] = 66362159;   ab[1] = 70; aB[1] = 71
  ap[2] = 3321928703; ab[2] = 90; aB[2] = 91
  ap[3] = p86;        ab[3] = 68; aB[3] = 70
  ap[4] = 334100903;  ab[4] = 76; aB[4] = 77
  aim[1, 3] = "aim: about 3e9 cand/s, 2650 GHz-d/day (reached on this card)"
  aim[2, 4] = "aim: 335 s, about 11800 GHz-d/day (reached on this card)"

  print "\nESTIMATE, not a measurement: candidates per second and GHz-days per day from the PTX counts and"
  print "the cards' issue rates. CUDA C++ Programming Guide, throughput of native arithmetic instructions"
  print "(per clock and multiprocessor), compute capability 7.5 and 8.9 alike: 64 for 32-bit integer"
  print "multiply and multiply-add (extended precision included) and 64 for 32-bit integer add, subtract,"
  print "compare, shift and logic; four warp schedulers issue at most 128 thread-instructions a clock."
  print "Cycles per candidate: max(mad / 64, other / 64, all / 128) when multiply-adds and the other"
  print "integer instructions go to separate pipes, all / 64 when they share one; a 64-bit operation"
  print "counts as two. The higher figure is printed first."
  print "RTX 2080: 46 SMs at 1.71 GHz; RTX 4090: 128 SMs at 2.52 GHz. Latency, the sieve and the"
  print "collection are not modelled (an upper bound of what the arithmetic allows)."
  printf "Tested candidates: the k of the range in %d of %d classes that survive sieving primes 13 up to\n", active, classes
  printf "the %dth prime (share %.4f).\n", gs_primes, survivors
  printf "%-9s %-25s %-20s %6s %17s %11s %15s  %s\n", "card", "assignment", "kernel", "instr",
         "candidates/s", "GHz-d/day", "time (s)", ""
  for (g = 1; g <= 2; g++) {
    for (j = 1; j <= asg_n; j++) {
      p = ap[j]; b = ab[j]; B = aB[j]
      e = choose_gs(b, B)
      if (!marked[count_arch, e]) continue
      mad = per_cand_kind(e, p, b, "mad")
      w64 = per_cand_kind(e, p, b, "w64")
      all = per_cand(e, p, b) + w64
      other = all - mad
      cyc = mad / 64; if (other / 64 > cyc) cyc = other / 64; if (all / 128 > cyc) cyc = all / 128
      rate = sms[g] * ghz[g] * 1e9 / cyc
      rate1 = sms[g] * ghz[g] * 1e9 / (all / 64)
      t = tested(p, b, B) / rate; t1 = tested(p, b, B) / rate1
      gd = credit(p, b, B) / t * 86400; gd1 = credit(p, b, B) / t1 * 86400
      printf "%-9s %-25s %-20s %6.0f %8.2e-%8.2e %5.0f-%5.0f %7.0f-%7.0f  %s\n", card[g],
             sprintf("M%.0f 2^%d-2^%d", p, b, B), e, per_cand(e, p, b), rate, rate1, gd, gd1, t, t1,
             aim[g, j]
    }
  }
}
