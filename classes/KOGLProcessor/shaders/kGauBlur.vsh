// Blur tap positions: the texel itself and one offset either side along (TexelOffsetX,
// TexelOffsetY). A pass sets one of the two offsets to blur along that axis only.
attribute vec4 a_position;
attribute vec2 a_texCoord;
uniform float TexelOffsetX;
uniform float TexelOffsetY;
varying vec2 TexCoord0;
varying vec2 TexCoord1;
varying vec2 TexCoord2;

void main()
{
    gl_Position = a_position;
    vec2 offset = vec2(TexelOffsetX, TexelOffsetY);
    TexCoord0 = a_texCoord - offset;
    TexCoord1 = a_texCoord;
    TexCoord2 = a_texCoord + offset;
}
