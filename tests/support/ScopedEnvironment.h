#pragma once

// Environment variables set for the life of an object, for a program that a
// test has started as a child (which inherits them).

#include <QByteArray>
#include <QList>

#include <utility>

namespace vantrel::test {

class ScopedEnvironment
{
public:
    explicit ScopedEnvironment(const QList<std::pair<QByteArray, QByteArray>> &values)
    {
        for (const auto &[name, value] : values) {
            m_saved.append({name, qgetenv(name.constData()), qEnvironmentVariableIsSet(name)});
            qputenv(name.constData(), value);
        }
    }
    ~ScopedEnvironment()
    {
        for (const Saved &saved : m_saved) {
            if (saved.wasSet)
                qputenv(saved.name.constData(), saved.value);
            else
                qunsetenv(saved.name.constData());
        }
    }
    ScopedEnvironment(const ScopedEnvironment &) = delete;
    ScopedEnvironment &operator=(const ScopedEnvironment &) = delete;

private:
    struct Saved
    {
        QByteArray name;
        QByteArray value;
        bool wasSet;
    };
    QList<Saved> m_saved;
};

} // namespace vantrel::test
