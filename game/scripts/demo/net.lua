-- The connection to the demo game server: login packet, connection handlers, packet polling.
local protocol = require("protocol")

local M = {}
local handler = function() end

local function log(fmt, ...) print("demo: " .. string.format(fmt, ...)) end

function M.onPacket(f) handler = f end

function M.connect(host, port, user)
  local manager = PacketManager:sharedManager()
  manager:regDidconn(function()
    manager:setConned(true)
    log("connection made")
    local body = protocol.loginBody(user)
    manager:sendData(tonumber(user.userId) or 0, protocol.LOGIN, 0, body, #body)
  end)
  manager:regFailConn(function() log("connection failed") end)
  manager:regDisconn(function() log("connection lost") end)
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

return M
