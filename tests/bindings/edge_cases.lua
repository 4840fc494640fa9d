-- The binding module's edge cases, against the real classes.
local T = require("testlib")
local movie = "hero.swf"  -- found through --search

-- A class function called with a dot: argument 1 is not the class table.
T.endsWith(T.argError("create", 1, "number", "Packet"),
           T.fails(function() return Packet.create(1, 2, 3, "x", 1) end), "dot call")

-- One argument too many.
local pkt = Packet:create(7, 8, 2, "hello", 5)
T.endsWith(T.argError("getUid", 2, "number", "[no object]"), T.fails(function() return pkt:getUid(1) end))

-- Handlers: nil refused as a value, a table is not a function, a function is stored.
local pm = PacketManager:sharedManager()
T.endsWith(T.argError("regDisconn", 2, "nil", "value"), T.fails(function() pm:regDisconn(nil) end))
T.endsWith(T.argError("regDisconn", 2, "table", "[not function]"),
           T.fails(function() pm:regDisconn({}) end))
pm:regDisconn(function() end)

-- Object arguments: a nil point is refused where the point must be given, a nil node passes.
local hero = BattleHero:createHero(movie)
assert(hero, "createHero")
T.endsWith(T.argError("setBattlePos", 3, "nil", "value"),
           T.fails(function() hero:setBattlePos(1, nil) end))
hero:setBattlePos(1, Point:new(10, 20))
hero:doAtk(Point:new(10, 20), NORMALATK)
hero:doAtk(Point:new(10, 20), SKILLATK, movie)

-- create through BattleHero finds no class function of its own: a script error either way.
T.fails(function() return BattleHero:create(movie) end)

-- Packets.
T.eq(nil, pm:popPacket(), "empty queue")
T.eq(true, pm:isEmpty(), "isEmpty")
T.eq(7, pkt:getUid(), "uid")
T.eq(8, pkt:getProtoId(), "protoId")
T.eq(2, pkt:getMap(), "map")
T.eq(17, pkt:getPktLen(), "pktLen")
T.eq(5, pkt:getMsgLen(), "msgLen")
T.eq("", pkt:getPktData(), "getPktData of a packet under 256 bytes")
T.eq("hello", pkt:getMsgData(), "body without a zero byte")
T.eq("hello", pktToluaStr(pkt), "pktToluaStr")
local zeros = Packet:create(1, 1, 1, "a\0b", 3)
T.eq("a", zeros:getMsgData(), "body up to its zero byte")
T.eq("a\0b", zeros:getLuaTableData(), "body with its zero bytes")
-- A byte count beyond the string is cut to the string.
local cut = Packet:create(1, 1, 1, "abc", 1000)
T.eq(15, cut:getPktLen(), "count cut to the text")
T.endsWith(T.argError("pktToluaStr", 1, "number", "Packet"), T.fails(function() return pktToluaStr(5) end))

-- playCarton: nothing on an instance, the self failure on nil.
local intro = VedioHelper:create()
T.eq(0, select("#", intro:playCarton()), "playCarton results")
T.endsWith("invalid 'self' in function 'playCarton'", T.fails(function() VedioHelper.playCarton(nil) end))

-- A tracked reference whose object is gone fails with the self message.
local node = CCSWFNode:create(movie)
assert(node, "CCSWFNode:create")
node:retain()
node:release()  -- back to the pool's reference, freed at the end of this frame
T.eq(true, node:getRepeat() == false, "fresh node does not repeat")
-- Checked one frame later, when the pool has let the node go.
T.later(2, function()
  T.endsWith("invalid 'self' in function 'getRepeat'", T.fails(function() return node:getRepeat() end))
  print("stale reference checked")
end)

-- Text values come back after the result: nils arrive (and return) as empty strings.
local ok, sprite, name, frame = pcall(function() return CCRemoteSprite:create(nil, nil) end)
assert(ok, tostring(sprite))
T.eq("", name, "name")
T.eq("", frame, "frame name")
T.eq(1, select("#", saveResToLocal(nil, 0, "bindings-test.bin")), "saveResToLocal results")
T.eq("bindings-test.bin", saveResToLocal(nil, 0, "bindings-test.bin"), "saveResToLocal name")

-- No ZYWebView class table; constants.
T.eq(nil, rawget(_G, "ZYWebView"), "ZYWebView")
T.eq(0, CL, "CL") T.eq(5, GC, "GC") T.eq(2, AOYIATK, "AOYIATK")

-- Function counts per class table.
local expected = {Packet = 11, PacketManager = 13, Battle = 4, CCSWFNode = 32, VedioHelper = 3,
                  BattleHero = 15, BasePlatform = 6, AppUtils = 4, CCRemotePlist = 1,
                  CCRemoteSprite = 1}
for class, count in pairs(expected) do
  local n = 0
  for key, value in pairs(_G[class]) do
    if type(key) == "string" and type(value) == "function" and not key:match("^__") and
       key ~= "new" and key ~= "new_local" and key ~= "delete" then
      n = n + 1
    end
  end
  T.eq(count, n, class .. " functions")
end
