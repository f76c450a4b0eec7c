#pragma once

#include "base/log_tags.h"

#include <QString>
#include <QUrl>

#include <functional>

// Addresses the panel hands the client to open (payment pages, payment-app links). Only web
// pages and the link schemes of known payment apps are ever handed to the desktop: a panel
// answer must not be able to open a local file, run script or start an arbitrary program.
namespace corvana {

// http and https with a host, or one of the payment-app schemes.
[[nodiscard]] bool isOpenableAddress(const QString &address);

// http and https with a host, nothing else. Every other address the client opens from the
// panel, the update document, descriptions, notices or the chat is a web page: file:, smb:,
// ms-msdt:, javascript: and the like would hand the desktop a local program or script.
[[nodiscard]] bool isWebAddress(const QString &address);

// Opens a web address in the system browser when isWebAddress allows it; false when refused
// (logged with the scheme only, under `tag`) or when the desktop could not open it.
bool openWebAddress(const QString &address, LogTag tag = log_tag::kLinks);

// Opens the address in the system browser (or the payment app registered for its scheme)
// when isOpenableAddress allows it; false when refused or when the desktop could not open it.
bool openExternalAddress(const QString &address);

// Replaces the desktop opener (tests record the addresses instead of starting a browser);
// an empty function restores the desktop's.
void setExternalAddressOpener(std::function<bool(const QUrl &)> opener);

} // namespace corvana
