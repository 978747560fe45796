// A program that will not quit when asked: it ignores SIGTERM and waits for
// SIGKILL. Tests install it as the application's program.
#include <csignal>
#include <cstdio>

#include <unistd.h>

int main()
{
    std::signal(SIGTERM, SIG_IGN);
    std::puts("ready");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
