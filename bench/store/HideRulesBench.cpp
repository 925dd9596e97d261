// The worst hide rules: expressions that take a backtracking matcher exponential or polynomial
// time in the subject's length, over subjects made for them. Each subject is matched as "更新"
// matches a stored header (the rules compiled once, every subject's mark decided), and again as
// the rules dialog's OK re-marks the current group's table. Every row names how many subjects
// were looked at and how many the rule hid; a run whose rule hid nothing fails.
//
//   build/bench/store/hide_rules_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kestro/store/CDbAccess.h"
#include "kestro/store/HeaderDb.h"
#include "kestro/store/HideMarking.h"
#include "kestro/store/HideRules.h"
#include "textcodec/Utf8.h"

namespace {

namespace fs = std::filesystem;

fs::path Folder() {
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kestro-hide-bench-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    return folder;
}

// A rule against subjects: n subjects of `repeat` times `unit`, every `every`-th followed by
// `tail` (those the rule hides).
struct Worst {
    const char* rule;  // UTF-8
    const char* unit;
    const char* tail;
    int repeat;
    int n;
    int every;
};

const Worst kWorst[] = {
    {"* Subject regex - (.*a){20}b", "a", "b", 200, 300, 30},
    {"* Subject regex - (.*a){200}b", "a", "b", 980, 10, 5},
    {"* Subject regex - (.*あ){20}い", "あ", "い", 200, 300, 30},
    {"* Subject regex i (.*A){20}B", "a", "b", 200, 300, 30},
};

// The subjects, each at most limit bytes in Shift-JIS (the table keeps kTextSize of a field).
std::vector<std::string> Subjects(const Worst& w, std::size_t limit = store::kMaxMatchedLength) {
    std::string body;
    const std::size_t unit = textcodec::Utf8ToSjis(w.unit).size();
    const std::size_t tail = textcodec::Utf8ToSjis(w.tail).size();
    for (int i = 0; i < w.repeat && (i + 1) * unit + tail <= limit; ++i) body += w.unit;
    std::vector<std::string> subjects;
    for (int i = 0; i < w.n; ++i)
        subjects.push_back(textcodec::Utf8ToSjis(i % w.every == 0 ? body + w.tail : body));
    return subjects;
}

std::vector<store::HideRule> Rules(benchmark::State& state, const Worst& w) {
    store::HideRule rule;
    std::string reason;
    if (!store::ParseHideRule(textcodec::Utf8ToSjis(w.rule), rule, reason)) {
        state.SkipWithError(("rule refused: " + textcodec::SjisToUtf8(reason)).c_str());
        return {};
    }
    return {rule};
}

void Report(benchmark::State& state, const Worst& w, long subjects, long hidden) {
    state.counters["subjects"] = static_cast<double>(subjects);
    state.counters["hidden"] = static_cast<double>(hidden);
    if (hidden != (w.n + w.every - 1) / w.every) state.SkipWithError("not every subject hidden");
}

// "更新": the rules compiled for the group, each stored header's mark decided.
void MatchOnUpdate(benchmark::State& state) {
    const Worst& w = kWorst[state.range(0)];
    const std::vector<std::string> subjects = Subjects(w);
    const std::vector<store::HideRule> rules = Rules(state, w);
    long looked = 0, hidden = 0;
    for (auto _ : state) {
        const store::CHideRuleSet set(rules, "bench", "bench.group");
        looked = hidden = 0;
        for (const std::string& subject : subjects) {
            ++looked;
            hidden += store::IsHiddenMark(store::HideMarkOf(set, {"a@b", subject, "<1@x>", ""}));
        }
    }
    state.SetLabel(w.rule);
    Report(state, w, looked, hidden);
}

// The rules dialog's OK: the rule checked, the current group's table marked again (its subjects
// as long as the table keeps them).
void RemarkAfterDialog(benchmark::State& state) {
    const Worst& w = kWorst[state.range(0)];
    const std::vector<store::HideRule> rules = Rules(state, w);
    const store::GroupFiles files(Folder(), "bench", "remark" + std::to_string(state.range(0)));
    fs::remove_all(files.Folder());
    files.MakeFolder();
    store::CreateHeaderTable(files.HeaderMdb());
    {
        store::CHeaderRowWriter writer(files.HeaderMdb());
        int n = 0;
        for (const std::string& subject : Subjects(w, store::kTextSize)) {
            HeaderRecord row;
            row.Num = std::to_string(++n);
            row.MESID = "<" + row.Num + "@bench>";
            row.FROM = "a@b";
            row.SUB = subject;
            writer.Store(row);
        }
    }
    store::HideMarkResult r;
    for (auto _ : state) {
        benchmark::DoNotOptimize(store::CheckHideRule(rules.front()));
        r = store::MarkHiddenRows(files, rules, store::Remark::All);
        state.PauseTiming();
        store::MarkHiddenRows(files, {}, store::Remark::All);
        state.ResumeTiming();
    }
    state.SetLabel(w.rule);
    if (!r.bOk) state.SkipWithError("the table was not marked");
    Report(state, w, r.nRows, r.nHidden);
}

}  // namespace

BENCHMARK(MatchOnUpdate)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(RemarkAfterDialog)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Folder(), ec);
}
