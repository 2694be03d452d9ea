# Counts PTX instructions of the factoring kernels between the cost markers of prim_ptx.h
# (KAVRIN_COST_MARK): "kavrin-cand-begin" ... "kavrin-cand-end" around one candidate, and
# "kavrin-step-begin" ... "kavrin-step-end" around each squaring step inside it.
#   set-up:  from cand-begin to the first step-begin (forming f, the reciprocal, the
#            reduction of the start power, the loop entry);
#   step:    the instructions of one marked step: of the candidate's marked copies (an
#            unrolled loop and its remainder) the most frequent size, the larger on a tie;
#   finish:  from the last step-end to cand-end (final correction, the test for 1, the
#            report of a factor).
# Code between two marked steps (loop counters and branches, amortised over an unrolled
# loop) is counted as "loop". The counts are static: a branch's both sides count, a loop in
# the set-up counts once. An instruction is a PTX statement (with or without predicate);
# labels, directives, comments and braces are not. Each count is split into multiply-adds
# (mul, mad, madc of 32-bit words, mul.wide included), mov, 64-bit operations and the rest.
#
# Input: PTX files. Output, one line per entry:
#   <entry> total <all> <mov> <mad> <w64>
# followed, when the entry has markers, by
#   step <all> <mov> <mad> <w64> setup <...> finish <...> loop <...> regions <n>
# (regions: how many marked candidates the entry holds; the first one is counted).

BEGIN { kinds["all"]; kinds["mov"]; kinds["mad"]; kinds["w64"] }

function demangle(s,    n) {
  # Itanium mangling _Z<length><name>...
  if (match(s, /^_Z[0-9]+/)) {
    n = substr(s, 3, RLENGTH - 2) + 0
    return substr(s, RLENGTH + 1, n)
  }
  return s
}

function reset_region() {
  for (k in cnt) delete cnt[k]
  for (k in seen) delete seen[k]
  best_n = 0; best_ops = 0
  phase = "setup"
  steps = 0
}

function add(where, op) {
  cnt[where, "all"]++
  if (op ~ /^mov\./) cnt[where, "mov"]++
  else if (op ~ /^(mul|mad|madc)\./ && op ~ /\.(u32|s32)$/) cnt[where, "mad"]++
  if (op ~ /\.(u64|s64|b64)$/ || op ~ /\.(u64|s64|b64)\./) cnt[where, "w64"]++
}

function move(from, to,    c) {
  for (c in kinds) {
    cnt[to, c] += cnt[from, c]
    cnt[from, c] = 0
  }
}

function fmt(where) {
  return sprintf("%d %d %d %d", cnt[where, "all"], cnt[where, "mov"], cnt[where, "mad"],
                 cnt[where, "w64"])
}

function close_entry() {
  if (entry == "") return
  printf "%s total %d %d %d %d", entry, tot["all"], tot["mov"], tot["mad"], tot["w64"]
  if (regions > 0)
    printf " step %s setup %s finish %s loop %s regions %d", best["step"], best["setup"],
           best["finish"], best["loop"], regions
  printf "\n"
  entry = ""
}

/^\.visible \.entry|^\.entry/ {
  close_entry()
  name = $0
  sub(/^\.[a-z]+ \.entry[ \t]*/, "", name)
  sub(/\(.*/, "", name)
  entry = demangle(name)
  regions = 0; inside = 0
  for (k in tot) delete tot[k]
  for (k in best) delete best[k]
  next
}

entry == "" { next }

/\/\/ kavrin-cand-begin/ { inside = 1; reset_region(); next }
/\/\/ kavrin-step-begin/ {
  if (inside) {
    # What lay between the previous step and this one is loop control, not the finish.
    if (steps > 0) move("finish", "loop")
    in_step = 1
    for (k in sc) delete sc[k]
  }
  next
}
/\/\/ kavrin-step-end/ {
  if (inside) {
    in_step = 0
    steps++
    # The step the candidate runs most: the most frequent size among the marked copies
    # (an unrolled loop's copies against the few of its remainder), the larger on a tie.
    key = (sc["all"] - sc["mov"]) SUBSEP sc["all"] SUBSEP sc["mov"] SUBSEP sc["mad"] SUBSEP sc["w64"]
    seen[key]++
    if (seen[key] > best_n || (seen[key] == best_n && sc["all"] - sc["mov"] > best_ops)) {
      best_n = seen[key]; best_ops = sc["all"] - sc["mov"]
      cnt["step", "all"] = sc["all"]; cnt["step", "mov"] = sc["mov"]
      cnt["step", "mad"] = sc["mad"]; cnt["step", "w64"] = sc["w64"]
    }
    phase = "finish"
  }
  next
}
/\/\/ kavrin-cand-end/ {
  if (inside) {
    regions++
    if (regions == 1) {
      best["step"] = fmt("step"); best["setup"] = fmt("setup")
      best["finish"] = fmt("finish"); best["loop"] = fmt("loop")
    }
  }
  inside = 0
  next
}

{
  line = $0
  sub(/\/\/.*/, "", line)
  gsub(/^[ \t]+|[ \t]+$/, "", line)
  if (line == "" || line ~ /^[.{}()$]/ || line ~ /:$/ || line !~ /;$/) next
  sub(/^@!?%[a-z0-9]+[ \t]+/, "", line)
  split(line, tok, /[ \t]+/)
  op = tok[1]
  tot["all"]++
  if (op ~ /^mov\./) tot["mov"]++
  else if (op ~ /^(mul|mad|madc)\./ && op ~ /\.(u32|s32)$/) tot["mad"]++
  if (op ~ /\.(u64|s64|b64)($|\.)/) tot["w64"]++
  if (!inside) next
  if (in_step) {
    sc["all"]++
    if (op ~ /^mov\./) sc["mov"]++
    else if (op ~ /^(mul|mad|madc)\./ && op ~ /\.(u32|s32)$/) sc["mad"]++
    if (op ~ /\.(u64|s64|b64)($|\.)/) sc["w64"]++
  } else {
    add(phase, op)
  }
}

END { close_entry() }
