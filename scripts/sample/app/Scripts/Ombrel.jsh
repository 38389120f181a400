Const
	OmbrelVoiceName = "Ombrel"
