// Writes moderately compressible pseudo-text, like logs or prose: words drawn from a
// Zipf-like vocabulary of 4000, with numbers and line breaks. Deflate shrinks it to about a
// third, as it does ordinary text.
// Usage: gen_data FILE MEGABYTES SEED
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char **argv) {
  if (argc != 4) return 2;
  FILE *f = std::fopen(argv[1], "wb");
  if (!f) return 1;
  uint64_t want = std::strtoull(argv[2], nullptr, 10) << 20;
  uint64_t x = std::strtoull(argv[3], nullptr, 10) * 0x9E3779B97F4A7C15ull + 1;
  auto next = [&x]() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  };
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string w;
    int len = 2 + static_cast<int>(next() % 9);
    for (int k = 0; k < len; ++k) w += static_cast<char>('a' + next() % 26);
    words.push_back(w);
  }
  std::string buf;
  uint64_t done = 0;
  while (done < want) {
    buf.clear();
    while (buf.size() < (1u << 20)) {
      uint64_t r = next();
      // Skewed choice: small indices are much more likely.
      uint64_t a = r % 4000, b = (r >> 20) % 4000, c = (r >> 40) % 4000;
      size_t idx = static_cast<size_t>(a * b / 4000 * c / 4000);
      buf += words[idx];
      uint64_t s = next() % 20;
      if (s == 0) buf += '\n';
      else if (s == 1) buf += std::to_string(next() % 100000) + ' ';
      else buf += ' ';
    }
    size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), want - done));
    std::fwrite(buf.data(), 1, n, f);
    done += n;
  }
  return std::fclose(f) == 0 ? 0 : 1;
}
