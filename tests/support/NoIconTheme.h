#pragma once

#include <QIcon>
#include <QStringList>
#include <QTemporaryDir>

namespace vantrel::test {

// While it lives, the icon theme has no icons at all (a plain desktop
// without a theme); the previous theme comes back when it goes.
class NoIconTheme
{
public:
    NoIconTheme()
    {
        QIcon::setThemeSearchPaths({m_empty.path()});
        QIcon::setFallbackSearchPaths({});
        QIcon::setFallbackThemeName(QStringLiteral("none"));
        QIcon::setThemeName(QStringLiteral("none"));
    }
    ~NoIconTheme()
    {
        QIcon::setThemeSearchPaths(m_paths);
        QIcon::setFallbackSearchPaths(m_fallbackPaths);
        QIcon::setFallbackThemeName(m_fallbackTheme);
        QIcon::setThemeName(m_theme);
    }
    NoIconTheme(const NoIconTheme &) = delete;
    NoIconTheme &operator=(const NoIconTheme &) = delete;

private:
    QTemporaryDir m_empty;
    const QStringList m_paths = QIcon::themeSearchPaths();
    const QString m_theme = QIcon::themeName();
    const QString m_fallbackTheme = QIcon::fallbackThemeName();
    const QStringList m_fallbackPaths = QIcon::fallbackSearchPaths();
};

} // namespace vantrel::test
