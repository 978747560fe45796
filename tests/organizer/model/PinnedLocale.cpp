// Session lists format dates and match text in the user's locale and time
// zone; this program pins both before anything reads them, so the expected
// texts hold on every machine. New York puts an early-morning UTC instant on
// the day before, which the day-matching cases rely on.
#include <cstdlib>
#include <ctime>

namespace {

const bool pinned = [] {
    setenv("LC_ALL", "en_US.UTF-8", 1);
    setenv("TZ", "America/New_York", 1);
    tzset();
    return true;
}();

} // namespace
