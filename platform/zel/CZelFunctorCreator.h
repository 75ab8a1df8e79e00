#pragma once

#include <string>

#include "CZelFunctorCreatorVirtual.h"
#include "CZelFunctorFactory.h"

namespace ZEL
{
// The creator of functor class T under a key: registered when built only if the key is still
// free (the first creator of a key keeps it), and withdrawn when destroyed only if the entry is
// this creator. Usually a static object beside the functor.
template <class T>
class CZelFunctorCreator : public CZelFunctorCreatorVirtual
{
public:
    explicit CZelFunctorCreator(const char* key) : m_Key(key != nullptr ? key : "")
    {
        CZelFunctorFactory::Register(m_Key, this);
    }
    ~CZelFunctorCreator() override { CZelFunctorFactory::Unregister(m_Key, this); }
    CZelFunctorCreator(const CZelFunctorCreator&) = delete;
    CZelFunctorCreator& operator=(const CZelFunctorCreator&) = delete;

    CZelFunctor* Create() const override { return new T; }

private:
    std::string m_Key;
};
}  // namespace ZEL
