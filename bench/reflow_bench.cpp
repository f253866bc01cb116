// Benchmark of the text layout: about 200 KB of generated Russian prose refilled (justified and
// hyphenated, 70 columns) ten times, against `fmt -w 70` on the same text in UTF-8 ten times.
// Prints MB/s of both and their ratio. Built with -DVOR_BENCH=ON only.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/er.h"
#include "kernel/hp.h"
#include "kernel/tx.h"
#include "kernel/tx_layout.h"
#include "kernel/tx_text.h"
#include "platform/pf_cp866.h"
#include "platform/pf_mem.h"

extern char** environ;

namespace {

// Words of our own prose; the generator strings them into sentences and paragraphs.
const char* const vocabulary[] = {
    "утро", "началось", "с", "тумана", "над", "рекой", "и", "рыбаки", "долго", "ждали",
    "у", "старого", "причала", "пока", "солнце", "не", "поднялось", "выше", "деревьев",
    "в", "деревне", "говорили", "о", "дожде", "урожае", "новой", "дороге", "которую",
    "обещали", "построить", "ещё", "прошлой", "весной", "председатель", "сельсовета",
    "записывал", "предложения", "жителей", "в", "толстую", "тетрадь", "объяснял",
    "терпеливо", "почему", "строительство", "откладывается", "электрификация",
    "продвигалась", "медленно", "но", "верно", "подъезды", "к", "школе", "расчистили",
    "добровольцы", "вечером", "собрались", "на", "площади", "обсудить", "праздник",
    "учительница", "читала", "детям", "сказку", "про", "вьюгу", "и", "храброго",
    "зайца", "который", "спас", "лесных", "жителей", "от", "голода", "маленький",
    "мальчик", "спросил", "бывает", "ли", "такое", "на", "самом", "деле", "все",
    "засмеялись", "а", "потом", "задумались", "соседи", "приносили", "варенье",
    "пироги", "и", "свежее", "молоко", "разговоры", "затягивались", "до", "полуночи"};
constexpr int VOCABULARY = sizeof vocabulary / sizeof vocabulary[0];

struct Rng {
  uint32_t s;
  uint32_t next() {
    s = s * 1664525u + 1013904223u;
    return s >> 8;
  }
};

// Lines of CP866 prose, about `bytes` long: paragraphs of uneven lines, the first indented,
// an empty line between paragraphs.
std::vector<std::string> make_prose(size_t bytes) {
  std::vector<std::string> words;
  for (const char* w : vocabulary) {
    std::string c;
    utf8_to_cp866(w, std::strlen(w), c);
    words.push_back(c);
  }
  Rng rng{12345};
  std::vector<std::string> lines;
  size_t total = 0;
  while (total < bytes) {
    int sentences = 2 + static_cast<int>(rng.next() % 6);
    std::string line = "     ";
    size_t limit = 30 + rng.next() % 60;
    for (int s = 0; s < sentences; s++) {
      int n = 5 + static_cast<int>(rng.next() % 12);
      for (int i = 0; i < n; i++) {
        std::string w = words[rng.next() % VOCABULARY];
        if (i == 0) w[0] = util_str_char_upper(static_cast<uint8_t>(w[0]));
        if (i == n - 1) w += (rng.next() % 5 == 0) ? "!" : ".";
        else if (rng.next() % 9 == 0) w += ",";
        if (line.size() + w.size() + 1 > limit && !line.empty()) {
          total += line.size() + 1;
          lines.push_back(line);
          line.clear();
          limit = 30 + rng.next() % 60;
        }
        if (!line.empty() && line.back() != ' ') line += ' ';
        line += w;
      }
    }
    total += line.size() + 2;
    lines.push_back(line);
    lines.emplace_back();
  }
  return lines;
}

// Processor time, so that a busy machine does not count against either side.
double own_cpu_seconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double children_cpu_seconds() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  auto sec = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return sec(u.ru_utime) + sec(u.ru_stime);
}

TextObject* load(const std::vector<std::string>& lines) {
  TextObject* t = txt_new(nullptr);
  for (const std::string& l : lines) {
    txt_insert_line(t, 0, reinterpret_cast<const uint8_t*>(l.c_str()));
    txt_next(t);
  }
  txt_move(t, -32767);
  t->right_margin = 70;
  t->flags = 0x87;  // justify and hyphenate
  return t;
}

// Runs fmt -w 70 with the file as its input and no output kept; false when it cannot run.
bool run_fmt(const char* path) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, path, O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  char arg0[] = "fmt", arg1[] = "-w", arg2[] = "70";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  pid_t pid;
  int rc = posix_spawnp(&pid, "fmt", &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main() {
  constexpr int ROUNDS = 10;
  std::vector<std::string> lines = make_prose(200 * 1024);
  size_t bytes = 0;
  std::string utf8;
  for (const std::string& l : lines) {
    bytes += l.size() + 2;  // CR LF as in the system's files
    utf8 += cp866_to_utf8(reinterpret_cast<const uint8_t*>(l.data()), l.size()) + "\n";
  }

  // One pool for all rounds, as in a program that has been running: each round's text is
  // read into the room the last one gave back.
  pf_mem_init(1024 * 1024 - 16);
  mem_reset();
  err_reset();
  double reflow_time = 0, load_time = 0;
  int produced = 0;
  for (int r = 0; r < ROUNDS; r++) {
    double t0 = own_cpu_seconds();
    TextObject* t = load(lines);
    double t1 = own_cpu_seconds();
    txt_reformat_all(t);
    double t2 = own_cpu_seconds();
    load_time += t1 - t0;
    reflow_time += t2 - t1;
    produced = t->line_count;
    txt_free(t);
  }

  char path[] = "/tmp/reflow_benchXXXXXX";
  int fd = mkstemp(path);
  if (fd < 0) {
    std::perror("mkstemp");
    return 1;
  }
  if (write(fd, utf8.data(), utf8.size()) != static_cast<ssize_t>(utf8.size())) {
    std::perror("write");
    close(fd);
    unlink(path);
    return 1;
  }
  close(fd);
  double c0 = children_cpu_seconds();
  bool fmt_ok = true;
  for (int r = 0; r < ROUNDS && fmt_ok; r++) fmt_ok = run_fmt(path);
  double fmt_time = children_cpu_seconds() - c0;
  unlink(path);

  double mb = static_cast<double>(bytes) * ROUNDS / 1e6;
  std::printf("text: %zu bytes CP866 (%zu bytes UTF-8), %zu lines in, %d lines out\n", bytes,
              utf8.size(), lines.size(), produced);
  std::printf("reflow:        %8.1f MB/s (%.3f s processor time for %d rounds)\n", mb / reflow_time, reflow_time,
              ROUNDS);
  std::printf("load + reflow: %8.1f MB/s\n", mb / (reflow_time + load_time));
  if (!fmt_ok) {
    std::printf("fmt: could not run\n");
    return 1;
  }
  std::printf("fmt -w 70:     %8.1f MB/s of the same text (%.3f s processor time, process start included)\n",
              mb / fmt_time, fmt_time);
  std::printf("ratio (fmt time / reflow time): %.2f; with loading: %.2f\n", fmt_time / reflow_time,
              fmt_time / (reflow_time + load_time));
  return 0;
}
