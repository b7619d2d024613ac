// Launches a program and reports when the sign-in view first shows on the X
// screen: the header's blue gradient and the sign-in form's primary button,
// found anywhere on the screen, so that windows of any size and position
// (the client, a bare WebKit view, a browser's app window) give the same
// signal.
//
//   paint-probe TIMEOUT_S PROGRAM [ARG…]
//
// Prints "<pid> <ms from launch to paint>" and leaves the program running in
// its own session (its id is the pid); prints "<pid> -1" on time-out. The
// screen is read through MIT-SHM every few milliseconds; the probe sleeps in
// between, so it takes little of the CPU the programs measured need.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr long poll_ns = 8'000'000;  // 8 ms between screen reads
constexpr int step = 2;              // every other pixel, in both directions

double now_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// .app-header: linear-gradient(90deg, #082d72, #0b409b)
bool header_blue(int r, int g, int b) {
  return r >= 6 && r <= 13 && g >= 43 && g <= 66 && b >= 112 && b <= 157;
}

// .primary-button: #1473d2
bool button_blue(int r, int g, int b) {
  return std::abs(r - 0x14) <= 3 && std::abs(g - 0x73) <= 3 && std::abs(b - 0xd2) <= 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: paint-probe TIMEOUT_S PROGRAM [ARG...]\n");
    return 2;
  }
  const double timeout_ms = std::atof(argv[1]) * 1e3;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr || !XShmQueryExtension(display)) {
    std::fprintf(stderr, "paint-probe: no X display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
  XShmSegmentInfo shm{};
  XImage* image =
      XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                      ZPixmap, nullptr, &shm, width, height);
  shm.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
  shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
  shm.readOnly = False;
  XShmAttach(display, &shm);
  XSync(display, False);
  shmctl(shm.shmid, IPC_RMID, nullptr);  // freed once both sides detach

  // Enough of the header (a 68-pixel band) and of the button to be sure the
  // view is drawn, not a stray pixel of the same colour.
  const long header_needed = 8000, button_needed = 400;

  const double start = now_ms();
  const pid_t pid = fork();
  if (pid == 0) {
    setsid();
    // not our stdout: whoever reads the probe's answer must not wait on the program
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(argv[2], argv + 2);
    std::perror("paint-probe: exec");
    _exit(127);
  }
  double painted = -1;
  while (now_ms() - start < timeout_ms) {
    if (XShmGetImage(display, RootWindow(display, screen), image, 0, 0, AllPlanes)) {
      long header = 0, button = 0;
      for (int y = 0; y < height; y += step) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(image->data + y * image->bytes_per_line);
        for (int x = 0; x < width; x += step) {
          const std::uint32_t p = row[x];
          const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
          if (header_blue(r, g, b))
            ++header;
          else if (button_blue(r, g, b))
            ++button;
        }
      }
      if (header * step * step >= header_needed && button * step * step >= button_needed) {
        painted = now_ms() - start;
        break;
      }
    }
    const timespec pause{0, poll_ns};
    nanosleep(&pause, nullptr);
  }
  std::printf("%d %.0f\n", static_cast<int>(pid), painted);
  XShmDetach(display, &shm);
  shmdt(shm.shmaddr);
  XCloseDisplay(display);
  return painted < 0 ? 1 : 0;
}
