#pragma once

#include <QString>

namespace vantrel::test {

// Points every per-user folder of the process (data, config, cache, the data
// root override) at one temporary folder, so no test ever touches a real
// user's files. Called once by the test entry point, before any test runs.
void prepareTestProcess();

// The temporary folder that stands in for the user's home for this process.
QString testHomeRoot();

// Path of a file under tests/fixtures.
QString fixturePath(const QString &relative);

}  // namespace vantrel::test
