#include <cstdio>
#include <iostream>

#include <log4cpp/Category.hh>

#include "CDaemon.h"
#include "CDebugLogConfig.h"
#include "CFs.h"
#include "CServerOpts.h"
#include "CoreDumps.h"
#include "KorvalenServer.h"
#include "SimI2cDev.h"

int main(int argc, char** argv)
{
    // The log's console lines go out as they are written also when standard output is a pipe or
    // a file (a terminal gets them by the line already), so whoever follows the server sees them.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    // The command line comes first: it names the board root that the tidying below works in, and
    // a bad one must change nothing.
    ZEL::CServerOpts opts(argc, argv, "", "");
    if (opts.GetHelp())
    {
        std::cout << ZEL::CServerOpts::Usage(opts.GetProgram());
        return 0;
    }
    if (!opts.IsValid())
    {
        std::cerr << opts.GetProgram() << ": " << opts.GetError() << "\n"
                  << ZEL::CServerOpts::Usage(opts.GetProgram());
        return 2;
    }

    PruneCoreDumps();
    QW::CFs::DelFile("/tmp/ZEL.in");

    ZEL::CDebugLogConfig logConfig("/etc/log4cpp/server-log4cpp.init");
    log4cpp::Category& log = log4cpp::Category::getInstance("kvz.server.main");

    QW::CDaemon daemon(opts.GetDaemonize(), opts.GetPidFile());
    // A simulated board describes its I2C chips at the bus paths; a board has the buses themselves.
    SimI2cDev::InstallBoardBuses();

    log.debug("Starting server.");
    {
        KorvalenServer server(opts);
        daemon.Block();
        log.error("exiting");
    }
    return 0;
}
