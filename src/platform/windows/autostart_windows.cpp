#include "platform/autostart.h"

#include "base/app_logger.h"
#include "base/log_tags.h"

#include <QDir>

#include <windows.h>

namespace corvana {

namespace {

const wchar_t *const kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

} // namespace

Autostart::Autostart(QString name, QString title)
    : m_name(std::move(name))
    , m_title(std::move(title))
{ }

QString Autostart::entryPath() const
{
    return QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\") + m_name;
}

QString Autostart::entryText(const QString &executable) const
{
    return QLatin1Char('"') + QDir::toNativeSeparators(executable) + QStringLiteral("\" ") + kArgument;
}

bool Autostart::setEnabled(bool on, const QString &executable) const
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr)
        != ERROR_SUCCESS) {
        appLogger().w(log_tag::kAutostart + QStringLiteral("cannot open the Run key"));
        return false;
    }
    const std::wstring name = m_name.toStdWString();
    LSTATUS status = ERROR_SUCCESS;
    if (on) {
        const std::wstring value = entryText(executable).toStdWString();
        status = RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE *>(value.c_str()),
            DWORD((value.size() + 1) * sizeof(wchar_t)));
    } else {
        status = RegDeleteValueW(key, name.c_str());
        if (status == ERROR_FILE_NOT_FOUND)
            status = ERROR_SUCCESS;
    }
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        appLogger().w(log_tag::kAutostart + QStringLiteral("changing the Run key failed (%1)").arg(long(status)));
    return status == ERROR_SUCCESS;
}

bool Autostart::isEnabled() const
{
    return !command().isEmpty();
}

QString Autostart::command() const
{
    const std::wstring name = m_name.toStdWString();
    wchar_t buffer[2048] = {};
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return {};
    return QString::fromWCharArray(buffer);
}

} // namespace corvana
