#include "CZelFunctor.h"

namespace ZEL
{
CZelFunctor::~CZelFunctor() = default;
}  // namespace ZEL
