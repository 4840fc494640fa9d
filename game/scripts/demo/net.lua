-- The connection to the demo game server: login packet, connection handlers, packet polling.
local protocol = require("protocol")

local M = {}
local handler = function() end
local address  -- {host, port} once connect() ran

local function log(fmt, ...) print("demo: " .. string.format(fmt, ...)) end

function M.onPacket(f) handler = f end

-- Connects once; later connections (reconnect) reuse the handlers and the poller set here.
function M.connect(host, port, user)
  local manager = PacketManager:sharedManager()
  address = {host = host, port = port}
  manager:regDidconn(function()
    manager:setConned(true)
    log("connection made")
    local body = protocol.loginBody(user)
    manager:sendData(tonumber(user.userId) or 0, protocol.LOGIN, 0, body, #body)
  end)
  manager:regFailConn(function()
    manager:setConned(false)
    log("connection failed")
  end)
  manager:regDisconn(function()
    manager:setConned(false)
    log("connection lost")
  end)
  manager:redirect(host, port)

  -- Every frame: take what arrived.
  Director:getInstance():getScheduler():scheduleScriptFunc(function()
    while not manager:isEmpty() do
      local packet = manager:popPacket()
      if not packet then break end
      handler(packet, pktToluaStr(packet))
    end
  end, 0, false)
end

function M.isConnected()
  return PacketManager:sharedManager():isConnected()
end

-- Connects again to the address of connect(); false when connect() never ran.
function M.reconnect()
  if not address then return false end
  log("reconnecting to %s:%d", address.host, address.port)
  PacketManager:sharedManager():redirect(address.host, address.port)
  return true
end

-- Leaves the game server (the connection-lost handler reports it).
function M.disconnect()
  local manager = PacketManager:sharedManager()
  manager:setConned(false)
  manager:closeSocket()
end

return M
