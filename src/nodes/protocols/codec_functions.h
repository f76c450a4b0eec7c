/*
 * Declares the reader and the two panel writers of each protocol, which the codec table stores as
 * plain function pointers. Their signatures must therefore stay identical to the pointer members
 * of LinkCodec, and a new protocol needs all three functions plus a table row.
 */
#pragma once

// The per-protocol halves of the link codec table; only the table and the codec sources
// include this.

#include "nodes/node_record.h"

#include <QString>

#include <optional>
#include <string_view>

namespace corvana::codecs {

// Readers may throw, so they are reached through LinkCodec::parse(), which turns an exception into
// no value.
std::optional<NodeRecord> readVmess(std::string_view link);
// Writers have no such guard: LinkCodec::write() lets an exception through to its caller.
QString writeVmessV2Board(const QString &uuid, const PanelNode &node);
QString writeVmessXboard(const QString &uuid, const PanelNode &node);

std::optional<NodeRecord> readVless(std::string_view link);
QString writeVlessV2Board(const QString &uuid, const PanelNode &node);
QString writeVlessXboard(const QString &uuid, const PanelNode &node);

std::optional<NodeRecord> readTrojan(std::string_view link);
QString writeTrojanV2Board(const QString &uuid, const PanelNode &node);
QString writeTrojanXboard(const QString &uuid, const PanelNode &node);

std::optional<NodeRecord> readShadowsocks(std::string_view link);
QString writeShadowsocksV2Board(const QString &uuid, const PanelNode &node);
QString writeShadowsocksXboard(const QString &uuid, const PanelNode &node);

std::optional<NodeRecord> readHysteria2(std::string_view link);
QString writeHysteria2V2Board(const QString &uuid, const PanelNode &node);
QString writeHysteria2Xboard(const QString &uuid, const PanelNode &node);

std::optional<NodeRecord> readAnyTls(std::string_view link);
QString writeAnyTlsV2Board(const QString &uuid, const PanelNode &node);
QString writeAnyTlsXboard(const QString &uuid, const PanelNode &node);

} // namespace corvana::codecs
