// Parse and compact-write throughput for the 10 MB auction-like document of
// the benchmark inputs' script, generated into a temporary folder at start;
// and the parse of shapes a hostile client would send instead, each about
// the same size, in microseconds per megabyte ("us/MB") beside the plain
// document's: a shape that costs far more per byte than the plain one is
// work that grows faster than the text.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>

#include "support/TempDir.h"
#include "xml/OutputFormat.h"
#include "xml/SAXReader.h"
#include "xml/XMLWriter.h"

namespace {

const std::string& auctionXml() {
  static const std::string text = [] {
    static testsupport::TempDir dir;
    std::string path = dir.file("auction.xml");
    std::string command = std::string("python3 '") + QA_SHARED_BENCH_DIR + "/make_auction_xml.py' '" + path + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("cannot run " + command);
    return testsupport::TempDir::read(path);
  }();
  return text;
}

// Documents of about `bytes` bytes, one for each hostile shape.
std::string manyDeclarations(size_t bytes) {
  // Every declaration stays in scope while every prefix is used once.
  const size_t n = bytes / 40;
  std::string text = "<r";
  for (size_t i = 0; i < n; ++i) text += " xmlns:p" + std::to_string(i) + "=\"u\"";
  text += ">";
  for (size_t i = 0; i < n; ++i) text += "<p" + std::to_string(i) + ":e/>";
  return text + "</r>";
}

std::string manyPrefixedNames(size_t bytes) {
  std::string text = "<r xmlns:p=\"u\">";
  while (text.size() < bytes) text += "<p:e p:a=\"1\" p:b=\"2\"/>";
  return text + "</r>";
}

std::string deepNesting(size_t bytes) {
  const size_t n = bytes / 7;
  std::string text;
  text.reserve(n * 7 + 2);
  for (size_t i = 0; i < n; ++i) text += "<e>";
  for (size_t i = 0; i < n; ++i) text += "</e>";
  return text;
}

std::string manyAttributes(size_t bytes) {
  std::string text = "<r";
  for (size_t i = 0; text.size() < bytes; ++i) text += " a" + std::to_string(i) + "=\"1\"";
  return text + "/>";
}

std::string manyEmptyElements(size_t bytes) {
  std::string text = "<r>";
  while (text.size() < bytes) text += "<e/>";
  return text + "</r>";
}

void parseCounted(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    xml::Document doc = xml::SAXReader().read(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
  // A rate of megabytes per microsecond, inverted: microseconds per megabyte.
  state.counters["us/MB"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(text.size()) / 1e6 / 1e6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

constexpr size_t kShapeBytes = 10'000'000;

void BM_Parse(benchmark::State& state) { parseCounted(state, auctionXml()); }

void BM_HostileParse(benchmark::State& state, std::string (*make)(size_t)) {
  static std::map<std::string (*)(size_t), std::string> made;
  std::string& text = made[make];
  if (text.empty()) text = make(kShapeBytes);
  parseCounted(state, text);
}

void BM_CompactWrite(benchmark::State& state) {
  xml::Document doc = xml::SAXReader().read(auctionXml());
  xml::Element root = doc.getRootElement();
  xml::XMLWriter writer(xml::OutputFormat::createCompactFormat());
  size_t size = 0;
  for (auto _ : state) {
    std::string out;
    writer.write(root, out);
    size = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}

BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompactWrite)->Unit(benchmark::kMillisecond);
// Named apart from BM_Parse, which the comparison script selects by name.
BENCHMARK_CAPTURE(BM_HostileParse, ManyDeclarations, manyDeclarations)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileParse, ManyPrefixedNames, manyPrefixedNames)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileParse, DeepNesting, deepNesting)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileParse, ManyAttributes, manyAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_HostileParse, ManyEmptyElements, manyEmptyElements)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
