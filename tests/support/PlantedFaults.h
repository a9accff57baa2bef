#pragma once
// The simulator's arguments for a 4 x 40 module with the faults a commissioning
// check must find, shared by the window's and the command-line tool's tests.
#include <QStringList>

namespace kvtest
{

// Static values; 85.00 at 1:5, nothing wired at 2:7, one number at 3:9 and
// 4:2, a bad CRC at 2:12 and an empty entry at 4:20 where a sensor reads.
inline const QStringList kPlantedFaults{"--static",
                                        "--raw",
                                        "1:5=2134",
                                        "--not-wired",
                                        "2:7",
                                        "--sn",
                                        "3:9=28AABBCCDD000090",
                                        "--sn",
                                        "4:2=28AABBCCDD000090",
                                        "--sn",
                                        "2:12=28DEADBEEF0000FF",
                                        "--sn",
                                        "4:20=0000000000000000"};

} // namespace kvtest
