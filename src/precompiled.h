// The headers nearly every file of the client pulls in, parsed once per target.
#pragma once

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
