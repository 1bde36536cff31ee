#pragma once
// Finding a model's definitions by the code a person typed on the command line.

#include "catalogue/register_metadata.h"

#include <QList>
#include <QString>

#include <optional>

namespace keldra::cli {

// The first definition with that code (or with that alternative code); exact letter case first,
// then any letter case when only one register matches.
std::optional<ParamDef> findParam(const QList<ParamDef> &params, const QString &code);

// The first definition whose own code is exactly code (gates and limits name their parameter so).
std::optional<ParamDef> firstWithCode(const QList<ParamDef> &params, const QString &code);

} // namespace keldra::cli
