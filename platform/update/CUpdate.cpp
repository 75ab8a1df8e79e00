#include "CUpdate.h"

CUpdate::CUpdate() = default;

CUpdate::~CUpdate() = default;
