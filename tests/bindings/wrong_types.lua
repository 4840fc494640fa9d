-- Every function of every class of the binding module, given a wrong-typed value (a coroutine,
-- which no argument kind accepts) at each position in turn, fails with tolua's argument text
-- naming that position; one argument past the last fails with '[no object]'. The signatures are
-- not written down here: each position's expected kind is read off the failure itself, and a
-- value of that kind is put there before the next position is probed. No native operation runs.
local T = require("testlib")

local classes = {"Packet", "PacketManager", "Battle", "CCSWFNode", "VedioHelper", "BattleHero",
                 "BasePlatform", "AppUtils", "CCRemotePlist", "CCRemoteSprite"}
local wrong = coroutine.create(function() end)

-- A value that passes the check for `kind`; nil where the kind takes it.
local function goodValue(kind, attempt)
  if kind == "number" then return 1 end
  if kind == "string" then return "text" end
  if kind == "boolean" then return true end
  if kind == "[not function]" then return function() end end
  if kind == "userdata" then return io.stdout end
  if kind == "Point" and attempt > 1 then return Point:new(1, 2) end
  return nil  -- an object kind: nil passes unless the argument must be given
end

local function probe(label, name, f, first)
  local args = {first}
  for position = 2, 12 do
    args[position] = wrong
    local message = T.fails(f, unpack(args, 1, position))
    local found, kind = message:match("argument #" .. position .. " is '([^']*)'; '([^']*)' expected")
    if not found then error(label .. ": no failure at argument " .. position .. ":\n" .. message) end
    T.endsWith(T.argError(name, position, "thread", kind), message, label)
    if kind == "[no object]" then return position - 2 end
    -- Put a good value in place and make sure the failure moves on.
    local attempt = 1
    repeat
      args[position] = goodValue(kind, attempt)
      args[position + 1] = wrong
      message = T.fails(f, unpack(args, 1, position + 1))
      attempt = attempt + 1
    until not message:find("argument #" .. position .. " ", 1, true) or attempt > 2
    if message:find("argument #" .. position .. " ", 1, true) then
      return position - 1  -- a kind no script value can be made of here (a selector): stop
    end
  end
  error(label .. ": more than ten arguments?")
end

local probed = 0
for _, className in ipairs(classes) do
  local class = _G[className]
  for name, f in pairs(class) do
    if type(name) == "string" and type(f) == "function" and not name:match("^[_.]") then
      -- Argument 1: a class function wants exactly its class table, a method an instance (or nil).
      local message = T.fails(f, wrong)
      local expected = message:match("argument #1 is 'thread'; '([^']*)' expected")
      if not expected then error(className .. "." .. name .. ": " .. message) end
      local first = nil
      if T.fails(f, nil, wrong):find("argument #1 ", 1, true) then first = class end
      probe(className .. "." .. name, name, f, first)
      probed = probed + 1
    end
  end
end
T.eq(90, probed, "functions probed")

-- The global function too.
local message = T.fails(saveResToLocal, wrong)
T.endsWith(T.argError("saveResToLocal", 1, "thread", "userdata"), message)
