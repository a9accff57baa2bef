#!/usr/bin/python3
"""pymodbus' Modbus TCP server on a free loopback port, for the network tests.

    pymodbus_server.py UNIT CHANNEL WORD [WORD ...]

serves unit UNIT with holding registers CHANNEL*256+1 .. holding the WORDs
(the module's layout: function 03's address is channel, first position) and
nothing else, so another channel is an illegal-address exception and another
unit a gateway exception. Prints "modbus-tcp://127.0.0.1:PORT" once it listens.
"""
import asyncio
import logging
import sys

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSparseDataBlock
from pymodbus.server.async_io import ModbusTcpServer


async def main():
    unit, channel = int(sys.argv[1]), int(sys.argv[2])
    words = [int(w, 0) for w in sys.argv[3:]]
    block = ModbusSparseDataBlock({channel * 256 + 1 + i: w for i, w in enumerate(words)})
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves={unit: slave}, single=False)
    server = ModbusTcpServer(context, address=("127.0.0.1", 0))
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    port = server.server.sockets[0].getsockname()[1]
    print(f"modbus-tcp://127.0.0.1:{port}", flush=True)
    await task


if __name__ == "__main__":
    logging.disable(logging.CRITICAL)
    asyncio.run(main())
