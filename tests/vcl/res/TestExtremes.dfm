object frmExtremes: TTestExtremes
  Left = 2147483647
  Top = -2147483648
  Height = -2147483648
  ClientWidth = 2147483647
  ClientHeight = 2147483647
  Font.Height = -2147483648
  PixelsPerInch = 96
  TextHeight = 1
  object Panel1: TPanel
    Left = -2147483648
    Width = 2147483647
    Align = alLeft
  end
  object Panel2: TPanel
    Width = 2147483647
    Align = alLeft
  end
  object Label1: TLabel
    Caption = 'x'
    Font.Height = 2147483647
  end
end
