// The client's common headers and Qt Test, parsed once for all test executables.
#pragma once

#include "precompiled.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
