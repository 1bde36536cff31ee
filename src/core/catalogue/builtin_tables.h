#pragma once
// The compiled-in parameter lists, one function per model or family. Only the built-in catalogue
// (builtin_catalogue.cpp) and the tests call these; everything else asks register_metadata.h.

#include "catalogue/register_metadata.h"

namespace keldra::builtin {

QList<ParamDef> keldra4410Params();
QList<ParamDef> rcx3050Params();
QList<ParamDef> rcx1800tParams();
QList<ParamDef> tiq260Params();
QList<ParamDef> vm140Params();
// universal: "KD-SCU-08"; otherwise "KD-SCV-08".
QList<ParamDef> scannerParams(bool universal);
QList<ParamDef> meterParams();

} // namespace keldra::builtin
