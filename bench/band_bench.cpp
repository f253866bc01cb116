// Benchmark of the print server's two passes as whole processes: a generated page of 2000 lines
// and 200 circles (one polyline across the page and ellipses of every size) for the Epson
// 24-pin printer on a 210 x 297 mm page, vek and then vekband, against Ghostscript printing
// the same picture from PostScript through its lq850 (Epson 24-pin) device at 180 dpi. The
// runs alternate; prints the medians of both sides and their ratio. Built with -DVOR_BENCH=ON
// only; Ghostscript is the Debian package ghostscript.
//
//   band_bench [OLD_VEKBAND]
//
// With OLD_VEKBAND (a vekband binary of an earlier build) the display list of the page is also
// printed by that binary and the two spool files are compared byte by byte, and the old pass
// is timed beside the new one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int LINES = 2000, CIRCLES = 200, ROUNDS = 15;
// -S210:297 on the 24-pin printer: 10000 picture units are 994 x 2170 dots, at 180 dpi
// 397.6 x 868 points.
constexpr double PAGE_W_PT = 397.6, PAGE_H_PT = 868.0;

struct Rng {
  uint32_t s;
  int below(int n) {
    s = s * 1664525u + 1013904223u;
    return static_cast<int>((s >> 8) % static_cast<uint32_t>(n));
  }
};

struct Picture {
  std::vector<int> x, y;         // the polyline, LINES + 1 points
  std::vector<int> cx, cy, r;    // the circles
};

Picture make_picture() {
  Rng rng{2026};
  Picture p;
  for (int i = 0; i <= LINES; i++) {
    p.x.push_back(rng.below(10000));
    p.y.push_back(rng.below(10000));
  }
  for (int i = 0; i < CIRCLES; i++) {
    p.cx.push_back(rng.below(10000));
    p.cy.push_back(rng.below(10000));
    p.r.push_back(100 + rng.below(1400));
  }
  return p;
}

// G-code: M to the first point, L to each next one, A for each circle, lines of about 200
// characters ending in CR LF.
std::string gcode(const Picture& p) {
  std::string out, line;
  char cmd[64];
  auto add = [&](const char* c) {
    if (line.size() + std::string(c).size() > 200) {
      out += line + "\r\n";
      line.clear();
    }
    line += c;
  };
  std::snprintf(cmd, sizeof cmd, "M%d,%d,", p.x[0], p.y[0]);
  add(cmd);
  for (int i = 1; i <= LINES; i++) {
    std::snprintf(cmd, sizeof cmd, "L%d,%d,", p.x[i], p.y[i]);
    add(cmd);
  }
  for (int i = 0; i < CIRCLES; i++) {
    std::snprintf(cmd, sizeof cmd, "A%d,%d,%d,%d,0,360,", p.cx[i], p.cy[i], p.r[i], p.r[i]);
    add(cmd);
  }
  return out + line + "\r\n";
}

// The same picture in PostScript: hairlines, picture y down the page, the circles the same
// ellipses of dots as the 24-pin's unequal dots make them.
std::string postscript(const Picture& p) {
  std::string out = "%!PS\n<< /PageSize [398 868] >> setpagedevice\n0 setlinewidth\n";
  char cmd[128];
  auto px = [](int x) { return x * PAGE_W_PT / 10000; };
  auto py = [](int y) { return PAGE_H_PT - y * PAGE_H_PT / 10000; };
  std::snprintf(cmd, sizeof cmd, "newpath %.2f %.2f moveto\n", px(p.x[0]), py(p.y[0]));
  out += cmd;
  for (int i = 1; i <= LINES; i++) {
    std::snprintf(cmd, sizeof cmd, "%.2f %.2f lineto\n", px(p.x[i]), py(p.y[i]));
    out += cmd;
  }
  out += "stroke\n";
  for (int i = 0; i < CIRCLES; i++) {
    std::snprintf(cmd, sizeof cmd,
                  "newpath matrix currentmatrix %.2f %.2f translate %.3f %.3f scale 0 0 1 0 360 arc "
                  "setmatrix stroke\n",
                  px(p.cx[i]), py(p.cy[i]), p.r[i] * PAGE_W_PT / 10000, p.r[i] * PAGE_H_PT / 10000);
    out += cmd;
  }
  return out + "showpage\n";
}

struct Cost {
  double wall, cpu;  // seconds
  bool ok;
};

// Runs the command with its output thrown away; wall time and the processor time of the child.
Cost run(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return {0, 0, false};
  int status = 0;
  rusage u{};
  wait4(pid, &status, 0, &u);
  auto t1 = std::chrono::steady_clock::now();
  auto sec = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
  return {std::chrono::duration<double>(t1 - t0).count(), sec(u.ru_utime) + sec(u.ru_stime),
          WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

std::string read_file(const std::string& name) {
  std::ifstream f(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The two passes on the page, prg.run and the spool file in the current directory.
Cost passes(const std::string& bin, const std::string& vekband) {
  Cost a = run({bin + "/vek", "-P1", "-S210:297", "page.g"});
  Cost b = run({vekband, "L", "prg.run"});
  return {a.wall + b.wall, a.cpu + b.cpu, a.ok && b.ok};
}

}  // namespace

int main(int argc, char** argv) {
  std::string self = argv[0];
  std::string bin = self.find('/') == std::string::npos ? "." : self.substr(0, self.rfind('/'));
  if (bin[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    bin = std::string(cwd) + "/" + bin;
  }
  std::string old_vekband = argc > 1 ? argv[1] : "";
  if (!old_vekband.empty() && old_vekband[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    old_vekband = std::string(cwd) + "/" + old_vekband;
  }
  char dir[] = "/tmp/band_benchXXXXXX";
  if (!mkdtemp(dir) || chdir(dir) != 0) {
    std::perror("temporary directory");
    return 1;
  }
  Picture pic = make_picture();
  std::ofstream("page.g", std::ios::binary) << gcode(pic);
  std::ofstream("page.ps", std::ios::binary) << postscript(pic);

  // The display list and the spool file of the page, and of the old vekband on the same list.
  Cost first = passes(bin, bin + "/vekband");
  std::string spool = read_file("VEK3PRN.RU~");
  if (!first.ok || spool.empty()) {
    std::printf("vek and vekband did not print the page\n");
    return 1;
  }
  if (!old_vekband.empty()) {
    run({bin + "/vek", "-P1", "-S210:297", "page.g"});
    Cost c = run({old_vekband, "L", "prg.run"});
    std::string old = read_file("VEK3PRN.RU~");
    std::printf("spool files of %s and of this build: %s (%zu and %zu bytes)\n", old_vekband.c_str(),
                c.ok && old == spool ? "the same" : "DIFFERENT", old.size(), spool.size());
  }
  std::vector<std::string> gs = {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=lq850", "-r180",
                                 "-sOutputFile=page.prn", "page.ps"};
  bool gs_ok = run(gs).ok;

  std::vector<double> ours_wall, ours_cpu, gs_wall, gs_cpu, old_wall, old_cpu, ratio_wall, ratio_cpu, old_ratio;
  for (int i = 0; i < ROUNDS; i++) {
    Cost a = passes(bin, bin + "/vekband");
    ours_wall.push_back(a.wall);
    ours_cpu.push_back(a.cpu);
    if (gs_ok) {
      Cost g = run(gs);
      gs_wall.push_back(g.wall);
      gs_cpu.push_back(g.cpu);
      ratio_wall.push_back(a.wall / g.wall);
      ratio_cpu.push_back(a.cpu / g.cpu);
    }
    if (!old_vekband.empty()) {
      Cost o = passes(bin, old_vekband);
      old_wall.push_back(o.wall);
      old_cpu.push_back(o.cpu);
      if (gs_ok) old_ratio.push_back(o.wall / gs_wall.back());
    }
  }
  std::printf("page: %d lines and %d circles, Epson 24-pin, 994 x 2170 dots; medians of %d alternating runs\n",
              LINES, CIRCLES, ROUNDS);
  std::printf("vek + vekband:           %7.1f ms wall, %7.1f ms processor\n", 1e3 * median(ours_wall),
              1e3 * median(ours_cpu));
  if (!old_vekband.empty())
    std::printf("vek + old vekband:       %7.1f ms wall, %7.1f ms processor\n", 1e3 * median(old_wall),
                1e3 * median(old_cpu));
  if (!gs_ok) {
    std::printf("gs -sDEVICE=lq850 -r180: could not run\n");
    return 1;
  }
  std::printf("gs -sDEVICE=lq850 -r180: %7.1f ms wall, %7.1f ms processor\n", 1e3 * median(gs_wall),
              1e3 * median(gs_cpu));
  std::printf("ratio (ours / gs, median of the pairs): %.2f wall, %.2f processor\n", median(ratio_wall),
              median(ratio_cpu));
  if (!old_vekband.empty()) std::printf("ratio (old / gs, median of the pairs): %.2f wall\n", median(old_ratio));
  for (const char* f : {"page.g", "page.ps", "page.prn", "prg.run", "VEK3PRN.RU~"}) unlink(f);
  if (chdir("/") == 0) rmdir(dir);
  return 0;
}
