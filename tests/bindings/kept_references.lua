-- Engine objects the engine frees, kept by a script past their frame: a later call through them
-- is the self failure, never a read of freed memory.
local T = require("testlib")

local node = CCSWFNode:create("hero.swf")
assert(node, "CCSWFNode:create")
node:retain()
local name = node:movieName()  -- a new string, autoreleased
T.eq("String", tolua.type(name), "movie name type")
T.eq(true, #name:getCString() > 0, "movie name text")
local land = Battle:sharedBattle():createLand("sprite_tiled.png", 64, 32, 5, 6)
assert(land, "createLand")
T.eq(5, land:getPositionX(), "land x")
local remote = CCRemoteSprite:create(nil, nil)
assert(remote, "CCRemoteSprite:create")
remote:setTag(9)
T.eq(9, remote:getTag(), "remote sprite tag")

-- Two frames later the pool has let all three go.
T.later(2, function()
  T.endsWith("invalid 'self' in function 'getCString'", T.fails(function() return name:getCString() end))
  T.endsWith("invalid 'self' in function 'getPositionX'", T.fails(function() return land:getPositionX() end))
  T.endsWith("invalid 'self' in function 'getTag'", T.fails(function() return remote:getTag() end))
  T.eq("hero.swf", node:movieName():getCString():match("hero.swf"), "a fresh name still works")
  node:release()
  print("kept references checked")
end)
