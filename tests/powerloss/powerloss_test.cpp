// Power cuts at every point of a run. The run is recorded once under the file-system recorder
// (recorder.cpp); for each point of the recorded sequence the test builds the states a power
// cut there could leave and restarts the program on each:
//   - what was synced before the point is there;
//   - of the writes to a file since its last sync, the disk holds any prefix of them (the
//     content at some moment since the sync), and at the last write a torn one (half of it);
//   - the creations, renames and removals since the last sync of the directory reached the
//     disk as a prefix of their order (a journal keeps them in order), none to all.
// Each state must hold a whole work file (one of the versions it had), checkpoints that are
// valid or refused with their line, and every factor of an assignment that left the work file
// in both results files; the restarted run must finish all the work.
//
// KAVRIN_POWERLOSS_POINTS=all checks every point; otherwise a bounded choice: every point of a
// results-file, work-file or work-addition step and an even spread of the others. A state
// that several points can leave is restarted once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/oracle.h"
#include "support/process.h"
#include "unattended/fixture.h"
#include "unattended/stage_run.h"

namespace {

using testsupport::temp_dir;
using unattended::build;
using unattended::kavrin_420;

// One recorded call.
struct event {
  char op;
  int fd = -1;
  int kind = 0;
  std::string a, b; // name(s), or the content of a 'D'
};

std::vector<event> read_log(const std::string &text) {
  std::vector<event> out;
  size_t at = 0;
  while (at < text.size()) {
    const size_t nl = text.find('\n', at);
    if (nl == std::string::npos) break;
    std::istringstream head(text.substr(at, nl - at));
    at = nl + 1;
    event e;
    head >> e.op;
    size_t n1 = 0, n2 = 0;
    switch (e.op) {
    case 'O':
      head >> e.fd >> e.kind >> n1;
      e.a = text.substr(at, n1);
      break;
    case 'D':
      head >> e.fd >> n1;
      e.a = text.substr(at, n1);
      break;
    case 'S':
    case 'X':
      head >> e.fd;
      break;
    case 'R':
      head >> n1 >> n2;
      e.a = text.substr(at, n1);
      e.b = text.substr(at + n1, n2);
      break;
    case 'U':
      head >> n1;
      e.a = text.substr(at, n1);
      break;
    default:
      return out;
    }
    at += n1 + n2;
    out.push_back(std::move(e));
  }
  return out;
}

using files = std::map<std::string, std::string>; // name -> content

// The file system as the recorded calls change it, with what is durable kept apart.
class disk_model {
public:
  explicit disk_model(const files &initial) {
    for (const auto &[name, content] : initial) {
      const int id = new_inode(content);
      inodes_[id].durable = content;
      durable_names_[name] = id;
    }
    names_ = durable_names_;
  }

  void apply(const event &e) {
    switch (e.op) {
    case 'O':
      if (e.kind == 2) {
        fds_[e.fd] = -1;
      } else if (e.kind == 1 || !names_.count(e.a)) {
        const int id = new_inode("");
        pending_.push_back({'C', e.a, "", id});
        names_[e.a] = id;
        fds_[e.fd] = id;
      } else {
        fds_[e.fd] = names_[e.a];
      }
      break;
    case 'D':
      if (auto it = fds_.find(e.fd); it != fds_.end() && it->second >= 0) {
        inode &i = inodes_[it->second];
        if (i.unsynced.empty() ? e.a != i.durable : e.a != i.unsynced.back()) {
          i.unsynced.push_back(e.a);
          last_written_ = it->second;
        }
      }
      break;
    case 'S':
      if (auto it = fds_.find(e.fd); it != fds_.end()) {
        if (it->second < 0) {
          durable_names_ = names_;
          pending_.clear();
        } else {
          inode &i = inodes_[it->second];
          if (!i.unsynced.empty()) i.durable = i.unsynced.back();
          i.unsynced.clear();
        }
      }
      break;
    case 'X':
      fds_.erase(e.fd);
      break;
    case 'R':
      if (names_.count(e.a)) {
        pending_.push_back({'R', e.a, e.b, names_[e.a]});
        names_[e.b] = names_[e.a];
        names_.erase(e.a);
      }
      break;
    case 'U':
      pending_.push_back({'U', e.a, "", -1});
      names_.erase(e.a);
      break;
    }
  }

  // The content a name has now (what the running program sees).
  std::string current(const std::string &name) const {
    auto it = names_.find(name);
    if (it == names_.end()) return {};
    const inode &i = inodes_.at(it->second);
    return i.unsynced.empty() ? i.durable : i.unsynced.back();
  }
  bool has(const std::string &name) const { return names_.count(name) != 0; }

  // The states a power cut now could leave, without repeats.
  std::vector<files> cut_states() const {
    std::set<files> seen;
    std::vector<files> out;
    auto add = [&](size_t metadata, int data, bool torn) {
      files f = with_metadata(metadata, data, torn);
      if (seen.insert(f).second) out.push_back(std::move(f));
    };
    const size_t m = pending_.size();
    // data: 0 the durable content, 1 the latest, 2 the first unsynced write
    for (size_t k = 0; k <= m; ++k)
      add(k, 0, false);
    add(0, 1, false);
    add(m, 1, false);
    add(m, 2, false);
    add(m, 1, true);
    return out;
  }

private:
  struct inode {
    std::string durable;
    std::vector<std::string> unsynced;
  };
  struct metadata_op {
    char op;
    std::string a, b;
    int id;
  };

  int new_inode(const std::string &content) {
    inodes_.push_back({content, {}});
    (void)content;
    return static_cast<int>(inodes_.size()) - 1;
  }

  files with_metadata(size_t k, int data, bool torn) const {
    std::map<std::string, int> names = durable_names_;
    for (size_t j = 0; j < k; ++j) {
      const metadata_op &op = pending_[j];
      if (op.op == 'C') names[op.a] = op.id;
      if (op.op == 'R' && names.count(op.a)) {
        names[op.b] = names[op.a];
        names.erase(op.a);
      }
      if (op.op == 'U') names.erase(op.a);
    }
    files f;
    for (const auto &[name, id] : names) {
      const inode &i = inodes_[id];
      std::string c = i.durable;
      if (!i.unsynced.empty()) {
        if (data == 1) c = i.unsynced.back();
        if (data == 2) c = i.unsynced.front();
        if (torn && id == last_written_) {
          const std::string &last = i.unsynced.back();
          c = last.substr(0, (i.durable.size() + last.size()) / 2);
        }
      }
      f[name] = c;
    }
    return f;
  }

  std::vector<inode> inodes_;
  std::map<std::string, int> durable_names_, names_;
  std::vector<metadata_op> pending_;
  std::map<int, int> fds_; // fd -> inode, -1 for the directory
  int last_written_ = -1;
};

struct assignment {
  unsigned int exponent;
  int bit_min, bit_max;
  std::vector<std::string> factors; // prime factors in the range, decimal
};

// The assignments left in a work file: exponent -> lowest bit level still to do.
std::map<unsigned int, int> left_in(const std::string &work) {
  std::map<unsigned int, int> left;
  for (const auto &line : unattended::lines_of(work)) {
    if (line.rfind("Factor=", 0) != 0) continue;
    std::vector<std::string> fields;
    std::stringstream ss(line.substr(7));
    for (std::string f; std::getline(ss, f, ',');)
      fields.push_back(f);
    if (fields.size() < 3) continue;
    const size_t base = fields.size() >= 4 ? fields.size() - 3 : 0;
    char *end = nullptr;
    const unsigned long p = std::strtoul(fields[base].c_str(), &end, 10);
    if (*end != '\0') continue;
    const int b = std::atoi(fields[base + 1].c_str());
    if (!left.count(static_cast<unsigned int>(p)) || b < left[static_cast<unsigned int>(p)]) {
      left[static_cast<unsigned int>(p)] = b;
    }
  }
  return left;
}

bool json_has(const std::string &json, unsigned int p, const std::string &factor) {
  for (const auto &line : unattended::lines_of(json)) {
    if (line.find("\"exponent\":" + std::to_string(p) + ",") != std::string::npos &&
        line.find("\"" + factor + "\"") != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool text_has(const std::string &results, unsigned int p, const std::string &factor) {
  return results.find("M" + std::to_string(p) + " has a factor: " + factor + " ") !=
         std::string::npos;
}

std::string recorder_path() {
  return KAVRIN_RECORDER;
}

// What one restart found wrong ("" when nothing).
std::string check_state(const build &b, const files &state, const std::set<std::string> &versions,
                        const std::vector<assignment> &work) {
  std::ostringstream bad;
  auto it = state.find("worktodo.txt");
  if (it == state.end()) return "no work file\n";
  if (!versions.count(it->second)) bad << "torn work file:\n" << it->second << "\n";
  const std::string results = state.count("results.txt") ? state.at("results.txt") : "";
  const std::string json = state.count("results.json.txt") ? state.at("results.json.txt") : "";
  std::map<unsigned int, int> left = left_in(it->second);
  if (state.count("worktodo.add")) {
    for (const auto &[p, bit] : left_in(state.at("worktodo.add")))
      if (!left.count(p) || bit < left[p]) left[p] = bit;
  }
  for (const auto &a : work) {
    const int done_to = left.count(a.exponent) ? left[a.exponent] : a.bit_max;
    for (const auto &f : a.factors) {
      if (mpz_class(f) >= mpz_class(1) << done_to) continue;
      if (!text_has(results, a.exponent, f)) bad << "factor " << f << " lost from results.txt\n";
      if (!json_has(json, a.exponent, f)) bad << "factor " << f << " lost from results.json.txt\n";
    }
  }

  temp_dir dir;
  for (const auto &[name, content] : state)
    dir.write(name, content);
  const auto r = testsupport::run_program(
      b.path, {}, dir.path(),
      {"LD_PRELOAD=" + recorder_path(), "KAVRIN_RECORD_TIME_SCALE=1000", "KAVRIN_HOST_THREADS=1"});
  if (r.status != 0) bad << "restart ended with status " << r.status << "\n";
  for (const auto &[name, content] : state) {
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".ckp") != 0) continue;
    const auto ckp = unattended::parse_checkpoint(content, b.classes);
    const bool refused = r.out.find("WARNING: the checkpoint file \"" + name +
                                    "\" does not fit this run") != std::string::npos;
    const unsigned int p = static_cast<unsigned int>(std::strtoul(name.c_str() + 1, nullptr, 10));
    if (!ckp.valid && !refused && left.count(p)) bad << "invalid " << name << " not refused\n";
  }
  if (!left_in(dir.read("worktodo.txt")).empty() || dir.exists("worktodo.add")) {
    bad << "restart left work:\n" << dir.read("worktodo.txt") << "\n";
  }
  const std::string final_results = dir.read("results.txt");
  const std::string final_json = dir.read("results.json.txt");
  for (const auto &a : work) {
    for (const auto &f : a.factors) {
      if (!text_has(final_results, a.exponent, f) || !json_has(final_json, a.exponent, f)) {
        bad << "factor " << f << " of M" << a.exponent << " missing after the restart\n";
      }
    }
  }
  if (!bad.str().empty()) bad << "--- restart output:\n" << r.out;
  return bad.str();
}

TEST(PowerLoss, EveryCutLeavesWholeFilesAndLosesNoFactor) {
  const build &b = kavrin_420();
  const std::string ini = unattended::quick_ini({{"WorkFileAddDelay", "30"}});
  const std::string work_text = "Factor=100043,1,34\nFactor=100003,1,22\n";
  const std::string add_text = "Factor=674227,1,36\n";
  std::vector<assignment> work = {{100043, 1, 34, {}}, {100003, 1, 22, {}}, {674227, 1, 36, {}}};
  for (auto &a : work) {
    for (const auto &f : oracle::values_of(oracle::factors_between(a.exponent, 1, a.bit_max), true))
      a.factors.push_back(f.get_str());
  }
  const files initial = {
      {"kavrin.ini", ini}, {"worktodo.txt", work_text}, {"worktodo.add", add_text}};

  // The recorded run.
  temp_dir rec;
  for (const auto &[name, content] : initial)
    rec.write(name, content);
  const std::string log =
      rec.path() + "/../" + std::filesystem::path(rec.path()).filename().string() + ".log";
  const auto run =
      testsupport::run_program(b.path, {}, rec.path(),
                               {"LD_PRELOAD=" + recorder_path(), "KAVRIN_RECORD_LOG=" + log,
                                "KAVRIN_RECORD_TIME_SCALE=1000"});
  ASSERT_EQ(run.status, 0) << run.out;
  std::string log_text;
  {
    std::ifstream in(log, std::ios::binary);
    log_text.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::filesystem::remove(log);
  const std::vector<event> events = read_log(log_text);
  ASSERT_GT(events.size(), 100u);
  ASSERT_FALSE(rec.exists("worktodo.add")) << "the run did not merge the work addition";
  for (const auto &a : work) {
    for (const auto &f : a.factors)
      ASSERT_TRUE(text_has(rec.read("results.txt"), a.exponent, f)) << f;
  }

  // The versions the work file had, and the states of every cut.
  std::set<std::string> versions = {work_text};
  std::vector<std::vector<files>> cuts;
  std::vector<bool> interesting;
  {
    disk_model model(initial);
    cuts.push_back(model.cut_states());
    interesting.push_back(true);
    std::map<int, std::string> names;
    for (const auto &e : events) {
      model.apply(e);
      if (e.op == 'O') names[e.fd] = e.a;
      const std::string about = e.op == 'R' || e.op == 'U' ? e.a + " " + e.b : names[e.fd];
      if (model.has("worktodo.txt")) versions.insert(model.current("worktodo.txt"));
      cuts.push_back(model.cut_states());
      interesting.push_back(about.find("results") != std::string::npos ||
                            about.find("worktodo") != std::string::npos ||
                            about.find("__") != std::string::npos);
    }
  }
  const char *all_env = std::getenv("KAVRIN_POWERLOSS_POINTS");
  const bool all = all_env && std::string(all_env) == "all";
  // The bounded choice: about 50 points of results or work-file steps and 10 others, evenly
  // spread.
  size_t chosen_interesting = 0, others = 0;
  for (size_t i = 0; i < cuts.size(); ++i)
    (interesting[i] ? chosen_interesting : others) += 1;
  const size_t stride_i = std::max<size_t>(1, chosen_interesting / 50);
  const size_t stride_o = std::max<size_t>(1, others / 10);
  std::vector<size_t> points;
  size_t index_i = 0, index_o = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    const bool take = interesting[i] ? index_i++ % stride_i == 0 : index_o++ % stride_o == 0;
    if (all || take) points.push_back(i);
  }

  // Restarts, several at a time. A state that an earlier point could leave as well (most calls
  // change nothing a cut could show) is restarted once: the check depends on nothing else.
  std::vector<std::pair<size_t, const files *>> jobs;
  std::set<files> restarted;
  size_t states = 0;
  for (size_t i : points) {
    for (const auto &s : cuts[i]) {
      ++states;
      if (restarted.insert(s).second) jobs.push_back({i, &s});
    }
  }
  const char *threads = std::getenv("KAVRIN_HOST_THREADS");
  const unsigned workers = std::max(2, threads ? std::atoi(threads) : 2);
  std::vector<std::string> failures(jobs.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&] {
      for (size_t j; (j = next++) < jobs.size();)
        failures[j] = check_state(b, *jobs[j].second, versions, work);
    });
  }
  for (auto &t : pool)
    t.join();
  int failed = 0;
  for (size_t j = 0; j < jobs.size(); ++j) {
    if (failures[j].empty()) continue;
    if (++failed <= 3) ADD_FAILURE() << "cut after event " << jobs[j].first << ":\n" << failures[j];
  }
  std::printf("power-loss test: %zu recorded calls, %zu crash points checked (%s), %zu states "
              "they could leave, %zu distinct states restarted, %d lost something\n",
              events.size(), points.size(), all ? "all" : "bounded choice", states, jobs.size(),
              failed);
  EXPECT_EQ(failed, 0);
}

} // namespace
