-- The demo game: logs in through the channel SDK, plays the intro once, connects to the game
-- server and shows the battles it streams, with a remote avatar and a downloaded sheet.
local protocol = require("protocol")
local net = require("demo.net")
local battle = require("demo.battle")
local hud = require("demo.hud")

local function log(fmt, ...) print("demo: " .. string.format(fmt, ...)) end

log("main.lua started (startup file %s)", tostring(__LUA_STARTUP_FILE__))
log("client version %d", AppUtils:getVersion())

local scene = Scene:create()
local field = battle.create(scene, function(hero) hud.showHero(hero.name, hero.camp) end)
hud.create(scene)
Director:getInstance():replaceScene(scene)

-- Tapping the board brings a lost connection back.
local online = false  -- a login happened, so there is a server to go back to
hud.onBoardTapped(function()
  if not online then return end
  if net.isConnected() then
    log("board tapped: connected")
  else
    log("board tapped: reconnecting")
    hud.setStatus("reconnecting")
    net.reconnect()
  end
end)

-- Back leaves the game server first (the board brings it back), and the game when offline.
scene:registerBackKeyHandler(function()
  if online and net.isConnected() then
    log("back key: leaving the game server")
    net.disconnect()
    hud.setStatus("offline - tap here")
  else
    log("back key: exit")
    AppUtils:exitGame()
  end
  return true
end)

-- Background and foreground, as the host reports them.
local center = NotificationCenter:getInstance()
center:registerScriptObserver(scene, function() log("entered background") end, "APP_ENTER_BACKGROUND")
center:registerScriptObserver(scene, function() log("entered foreground") end, "APP_ENTER_FOREGROUND")

-- Each packet from the game server goes to the battle or the HUD.
net.onPacket(function(packet, body)
  if packet:getProtoId() == protocol.LOGIN_ACK then
    log("login answered: %s", body)
    hud.setStatus("logged in - tap a hero")
  else
    battle.handle(field, packet:getProtoId(), body)
  end
end)

-- The intro plays once, over the battle scene; the battle connects when it is back on top.
local intro = VedioHelper:create()
intro:playCarton()
intro:playCreatePlayer(scene)
log("intro started")

local platform = AppUtils:getPlatform()
platform:initPlatform()
platform:loginAndReg(function(user)
  log("login table received for %s", tostring(user.userName))
  hud.setStatus("connecting")
  local scheduler = Director:getInstance():getScheduler()
  local wait
  wait = scheduler:scheduleScriptFunc(function()
    if Director:getInstance():getRunningScene() ~= scene then return end
    scheduler:unscheduleScriptEntry(wait)
    log("intro popped")
    online = true
    net.connect(protocol.GAME_HOST, protocol.GAME_PORT, user)
  end, 0.1, false)
end)
