; Ombrel voice helpers
Include "HjConst.jsh"

Script SayOmbrelVoice ()
	SayString ("Ombrel voice")
EndScript
