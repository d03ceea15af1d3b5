-- The desk case of the DAW test: three microphone tracks, each with QM Automix, send to a bus
-- with Velmar; run by tests/daw/run.sh in a fresh headless Ardour each time:
--   ardour7-lua desk.lua create DIR SAMPLES NAME...
--   ardour7-lua desk.lua play DIR SECONDS
-- Lines the driver reads: "source NAME PATH", "plugin TRACK NAME", "position SAMPLES",
-- "state XML" and, last, "step STEP done".

io.stdout:setvbuf("line") -- a crash must not swallow what was already printed

local step, dir = arg[1], arg[2]
local session_name = "desk"
local bus_name = "Voices"
local automix_id = "ABCDEF019182FAEB516D6F72416D6978" -- JUCE's VST3 id for Qmor/Amix
local velmar_id = "ABCDEF019182FAEB516D6F72566C6D72" -- Qmor/Vlmr

local function read_file(path)
	local file = assert(io.open(path, "rb"), "cannot read " .. path)
	local bytes = file:read("a")
	file:close()
	return bytes
end

-- Base64 as a VST3 <chunk> in the .ardour file holds it, high bit first.
local function decode_base64(text)
	local alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
	local value_of = {}
	for i = 1, #alphabet do
		value_of[alphabet:sub(i, i)] = i - 1
	end
	local bytes, bits, count = {}, 0, 0
	for char in text:gmatch(".") do
		local value = value_of[char]
		if value then
			bits = (bits << 6) | value
			count = count + 6
			if count >= 8 then
				count = count - 8
				bytes[#bytes + 1] = string.char((bits >> count) & 0xff)
				bits = bits & ((1 << count) - 1)
			end
		end
	end
	return table.concat(bytes)
end

-- Velmar's XML out of the saved session: JUCE's binary wrapper inside the VST3 chunk.
local function saved_velmar_xml()
	local session = read_file(dir .. "/" .. session_name .. ".ardour")
	local from = session:find('<Processor id="%d+" name="QM Velmar"')
	if not from then
		return nil
	end
	local blob = decode_base64(session:match("<chunk>([^<]*)</chunk>", from))
	local magic = blob:find("VC2!", 1, true)
	if not magic then
		return nil
	end
	local length = string.unpack("<I4", blob, magic + 4)
	return (blob:sub(magic + 8, magic + 7 + length):gsub("%z", ""))
end

local function add_plugin(route, id)
	local processor = ARDOUR.LuaAPI.new_plugin(Session, id, ARDOUR.PluginType.VST3, "")
	assert(not processor:isnil(), "Ardour does not know the plug-in " .. id)
	assert(route:add_processor_by_index(processor, 0, nil, true) == 0, "cannot insert the plug-in")
	print("plugin " .. route:name() .. " " .. processor:display_name())
end

AudioEngine:set_backend("None (Dummy)", "", "")

if step == "create" then
	-- As in the single-track case, each track gets a silent region whose file the driver then
	-- overwrites with its microphone.
	local samples = tonumber(arg[3])
	assert(create_session(dir, session_name, 48000), "cannot create the session")
	local tracks = ARDOUR.RouteListPtr()
	for i = 4, #arg do
		local track = Session:new_audio_track(1, 2, nil, 1, arg[i],
			ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front()
		track:set_strict_io(ARDOUR.config():get_strict_io())
		local region = track:bounce_range(0, samples, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, arg[i])
		track:playlist():add_region(region, Temporal.timepos_t(0), 1, false, 0, 0, false)
		print("source " .. arg[i] .. " " .. region:to_audioregion():source(0):to_filesource():path())
		tracks:push_back(track:to_route())
	end
	local bus = Session:new_audio_route(2, 2, nil, 1, bus_name, ARDOUR.PresentationInfo.Flag.AudioBus,
		ARDOUR.PresentationInfo.max_order):front()
	-- Each track's outputs feed the bus instead of the master.
	for route in tracks:iter() do
		route:output():disconnect_all(nil)
		for channel = 0, 1 do
			route:output():audio(channel):connect(bus:input():audio(channel):name())
		end
		add_plugin(route, automix_id)
	end
	add_plugin(bus, velmar_id)
	Session:save_state("", false, false, false, false, false)

elseif step == "play" then
	-- The bus hears the tracks only while the session plays, in real time on the dummy backend.
	local seconds = tonumber(arg[3])
	assert(load_session(dir, session_name), "cannot load the session")
	Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
	Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
	local started = os.time()
	local target = seconds * Session:nominal_sample_rate()
	while Session:transport_sample() < target and os.time() - started < seconds + 30 do
		ARDOUR.LuaAPI.usleep(100000)
	end
	print("position " .. Session:transport_sample())
	Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
	ARDOUR.LuaAPI.usleep(300000)
	Session:save_state("", false, false, false, false, false)
	print("state " .. (saved_velmar_xml() or "none"))
end

close_session()
print("step " .. step .. " done")
