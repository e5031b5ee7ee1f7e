#pragma once
// Helper documents written into a test.
#include <QString>

#include "core/json.hpp"

// The document `text` holds. A fixture that is not JSON stops the test program with the
// reason: every check after it would test the wrong thing.
JSON fixture(const QString& text);
