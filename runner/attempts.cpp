/*
 * Records what each attempt of a case observed and reduces it to findings. An attempt runs from
 * begin() through add_home_spellings() and observe() to end(), and the homes must be known before
 * anything is observed, since each label and its bytes are rewritten on arrival. Attempt 1 fills
 * first_ and index_; later attempts are looked up there, and what differs waits in pending_ until
 * end() decides whether to keep it. Golden files are judged apart from this, on their raw bytes.
 * take_findings() then resolves the kept indexes into text and empties the record.
 */
#include "runner/attempts.h"

#include <algorithm>
#include <utility>

namespace golden {

void HomeSpellings::add(std::string spelling) {
  // An empty spelling would be found at every place without moving marked() forward, so its loop
  // would not end.
  if (spelling.empty() || std::find(spellings_.begin(), spellings_.end(), spelling) != spellings_.end()) return;
  // Going in before the first shorter spelling keeps the list longest first: "/x/h" and then
  // "/x/hh" gives "/x/hh", "/x/h".
  const auto at = std::find_if(spellings_.begin(), spellings_.end(),
                               [&](const std::string& kept) { return kept.size() < spelling.size(); });
  spellings_.insert(at, std::move(spelling));
}

bool HomeSpellings::found_in(std::string_view bytes) const {
  return std::any_of(spellings_.begin(), spellings_.end(),
                     [&](const std::string& spelling) { return bytes.find(spelling) != bytes.npos; });
}

std::string HomeSpellings::marked(std::string_view bytes) const {
  std::string out;
  out.reserve(bytes.size());
  // Where each spelling stands next, looked for again only once passed.
  std::vector<std::size_t> next(spellings_.size(), 0);
  for (std::size_t i = 0; i < spellings_.size(); ++i) next[i] = bytes.find(spellings_[i]);
  std::size_t at = 0;
  for (;;) {
    std::size_t earliest = bytes.npos;
    std::size_t which = 0;
    for (std::size_t i = 0; i < spellings_.size(); ++i) {
      // A place passed over by the last replacement is stale. In "in /private/tmp/.tmpA." the
      // short "/tmp/.tmpA" stands at 11, inside the long spelling found at 3; once `at` is 21 it
      // is looked for again. A spelling not found stays at npos and costs no further search.
      if (next[i] < at) next[i] = bytes.find(spellings_[i], at);
      // Longest first: at a place where two start, the first found stays.
      if (next[i] < earliest) {
        earliest = next[i];
        which = i;
      }
    }
    if (earliest == bytes.npos) break;
    out.append(bytes.substr(at, earliest - at));
    out.append(kHomeMark);
    at = earliest + spellings_[which].size();
  }
  out.append(bytes.substr(at));
  return out;
}

LaterBytes later_bytes(std::string_view first, std::string_view later) {
  const std::size_t shorter = std::min(first.size(), later.size());
  std::size_t head = 0;
  while (head < shorter && first[head] == later[head]) ++head;
  // The tail may not reach into the head, in either text: for "aa" and "aaa" the head takes 2, so
  // the tail is 0 and the middle "a".
  std::size_t tail = 0;
  while (tail < shorter - head && first[first.size() - 1 - tail] == later[later.size() - 1 - tail]) ++tail;
  return LaterBytes{head, std::string(later.substr(head, later.size() - head - tail)), tail};
}

std::string whole_bytes(std::string_view first, const LaterBytes& later) {
  std::string whole;
  whole.reserve(later.head + later.middle.size() + later.tail);
  whole.append(first.substr(0, later.head));
  whole.append(later.middle);
  whole.append(first.substr(first.size() - later.tail));
  return whole;
}

bool AttemptFindings::agree() const {
  if (!differing.empty()) return false;
  // With no verdicts this is true, and front() is not called.
  return std::all_of(verdicts.begin(), verdicts.end(), [&](OutcomeKind kind) { return kind == verdicts.front(); });
}

std::vector<std::size_t> AttemptFindings::failed() const {
  std::vector<std::size_t> numbers;
  for (std::size_t i = 0; i < verdicts.size(); ++i) {
    CaseOutcome outcome;
    // An outcome is built just to ask is_failure(), so the rule for what fails stays in one place.
    outcome.kind = verdicts[i];
    if (outcome.is_failure()) numbers.push_back(i + 1);
  }
  return numbers;
}

void Attempts::begin() {
  ++current_;
  // The previous attempt's homes must go, so that its path turning up in this one counts as a
  // difference.
  homes_ = HomeSpellings();
  label_counts_.clear();
  seen_.assign(first_.size(), false);
  current_differs_ = false;
  pending_.clear();
}

void Attempts::add_home_spellings(const std::vector<std::string>& spellings) {
  for (const std::string& spelling : spellings) homes_.add(spelling);
}

void Attempts::observe(std::string_view label, ObservedFrom from, ObservedAs as, std::string_view bytes) {
  if (current_ == 0) return;
  std::string key = homes_.marked(label);
  // Counted after marking, so that labels naming each attempt's own home share one count and one
  // key.
  const std::size_t count = ++label_counts_[key];
  if (count > 1) key += " (" + std::to_string(count) + ")";

  // Bytes that hold no home path are compared where they lie.
  std::string copy;
  std::string_view marked = bytes;
  if (homes_.found_in(bytes)) {
    copy = homes_.marked(bytes);
    marked = copy;
  }

  if (current_ == 1) {
    // The index is taken before push_back, and the key copied here before the next line moves it.
    // There an empty copy means no home was found, as a marked copy holds at least the mark.
    index_.emplace(key, first_.size());
    first_.push_back(Kept{std::move(key), from, as, copy.empty() ? std::string(bytes) : std::move(copy)});
    return;
  }
  const auto found = index_.find(key);
  if (found != index_.end()) {
    // Set even when the bytes differ; otherwise end() would report the same observation again as
    // missing.
    seen_[found->second] = true;
    if (first_[found->second].bytes == marked) return;
  }
  current_differs_ = true;
  // Once an earlier attempt differed, later ones are only told apart.
  if (!findings_.differing.empty()) return;
  std::optional<std::size_t> first;
  if (found != index_.end()) first = found->second;
  const std::string_view first_bytes = first ? std::string_view(first_[*first].bytes) : std::string_view();
  // Without a first side the bytes are compared with nothing, so head and tail are 0 and the
  // middle holds them all.
  pending_.push_back(Pending{std::move(key), from, as, first, later_bytes(first_bytes, marked)});
}

void Attempts::end(OutcomeKind verdict) {
  findings_.verdicts.push_back(verdict);
  if (current_ == 1) return;
  for (std::size_t i = 0; i < first_.size(); ++i) {
    if (seen_[i]) continue;
    current_differs_ = true;
    if (findings_.differing.empty()) {
      pending_.push_back(Pending{first_[i].label, first_[i].from, first_[i].as, i, std::nullopt});
    }
  }
  if (!current_differs_) return;
  // Must come before current_ joins `differing`, whose emptiness is what tells that this is the
  // first attempt to differ.
  if (findings_.differing.empty()) differences_ = std::move(pending_);
  pending_.clear();
  findings_.differing.push_back(current_);
}

GoldenAgreement Attempts::agree_on_golden_file(const std::string& file, std::string_view bytes) {
  auto [seen, fresh] = golden_.try_emplace(file);
  GoldenSeen& file_seen = seen->second;
  if (fresh) {
    file_seen.bytes = std::string(bytes);
    file_seen.first_attempt = current_;
  }
  // Counts an attempt once, however often it reaches the file.
  if (file_seen.last_attempt != current_) {
    file_seen.last_attempt = current_;
    ++file_seen.attempts;
  }
  if (file_seen.bytes != bytes) {
    file_seen.differed = true;
    return GoldenAgreement{GoldenTurn::Refuse, file_seen.first_attempt};
  }
  // The count also holds the file back when some attempt never reached it: seen by 2 of 3
  // attempts, it is not written.
  if (current_ == asked_ && file_seen.attempts == asked_ && !file_seen.differed) {
    return GoldenAgreement{GoldenTurn::Write, 0};
  }
  return GoldenAgreement{GoldenTurn::Hold, 0};
}

AttemptFindings Attempts::take_findings() {
  AttemptFindings taken = std::move(findings_);
  taken.asked = asked_;
  for (Pending& pending : differences_) {
    ObservedDifference difference{std::move(pending.label), pending.from, pending.as, std::nullopt,
                                  std::move(pending.later)};
    // The index points into first_, so this has to happen before first_ is cleared below.
    if (pending.first) difference.first = std::move(first_[*pending.first].bytes);
    taken.differences.push_back(std::move(difference));
  }
  findings_ = AttemptFindings();
  differences_.clear();
  first_.clear();
  index_.clear();
  return taken;
}

}  // namespace golden
