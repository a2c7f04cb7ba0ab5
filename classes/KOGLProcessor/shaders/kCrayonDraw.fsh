// Crayon drawing: the darkest inverted colour around the pixel (four diagonal taps 4 texels
// out) colour-dodges the picture, so flat areas go white and edges keep their colour; faded.
precision highp float;
varying vec2 v_texCoord;
uniform sampler2D s_texture;
uniform float u_tx;
uniform float u_ty;
uniform float u_time;

float colourDodge(float a, float b)
{
    return a >= 1.0 ? a : min(1.0, b / (1.0 - a));
}

void main()
{
    vec2 d = vec2(4.0 / u_tx, 4.0 / u_ty);
    vec3 c = texture2D(s_texture, v_texCoord).rgb;
    vec3 m = 1.0 - c;
    m = min(m, 1.0 - texture2D(s_texture, v_texCoord + vec2(-d.x, -d.y)).rgb);
    m = min(m, 1.0 - texture2D(s_texture, v_texCoord + vec2( d.x, -d.y)).rgb);
    m = min(m, 1.0 - texture2D(s_texture, v_texCoord + vec2(-d.x,  d.y)).rgb);
    m = min(m, 1.0 - texture2D(s_texture, v_texCoord + vec2( d.x,  d.y)).rgb);
    vec3 o = vec3(colourDodge(m.r, c.r), colourDodge(m.g, c.g), colourDodge(m.b, c.b));
    gl_FragColor = vec4(o * abs(2.0 * u_time - 1.0), 1.0);
}
