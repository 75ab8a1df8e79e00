/*
 * Holds the one shared forwarding instance, built when Real() first runs.
 */
#include "TinyalsaApi.h"

TinyalsaApi& TinyalsaApi::Real()
{
    static TinyalsaApi api;
    return api;
}
