-- Main script of the end-to-end start-up test: writes what reached it, one fact per line, to the
-- file named by ZENTOR_TEST_OUT (the test reads it back).
local out = os.getenv("ZENTOR_TEST_OUT")
local function report(line)
  if not out then return end
  local f = io.open(out, "a")
  if f then
    f:write(line, "\n")
    f:close()
  end
end

report("started")
report("startup_file=" .. tostring(__LUA_STARTUP_FILE__))
report("pktToluaStr=" .. type(pktToluaStr))
report("cjson=" .. tostring(pcall(require, "cjson")))

if type(AppUtils) ~= "table" or AppUtils.getPlatform == nil then
  -- The script binding module does not register AppUtils yet.
  report("binding=missing")
  return
end
report("binding=present")
report("version=" .. tostring(AppUtils:getVersion()))
-- One call into each of the network and battle classes, through the real module.
local manager = PacketManager:sharedManager()
report("queue empty=" .. tostring(manager:isEmpty()))
local packet = Packet:create(7, 1001, 0, "hi", 2)
report("packet uid=" .. packet:getUid() .. " body=" .. pktToluaStr(packet))
report("battle=" .. tostring(Battle:sharedBattle() ~= nil))
AppUtils:getPlatform():loginAndReg(function(t)
  report("login userId=" .. tostring(t.userId) .. " userName=" .. tostring(t.userName) ..
         " nickName=" .. tostring(t.nickName) .. " token=" .. tostring(t.token))
  if os.getenv("ZENTOR_TEST_EXIT_AFTER_LOGIN") then
    report("exitGame called")
    AppUtils:exitGame()
  end
end)

-- Touches and the back key, as the host delivers them to the running scene.
local scene = Director:getInstance():getRunningScene()
scene:registerTouchHandler(function(phase, id, x, y)
  report(string.format("touch %s %d %d,%d", phase, id, x, y))
  return true
end)
scene:registerBackKeyHandler(function()
  report("back key")
  return true
end)
